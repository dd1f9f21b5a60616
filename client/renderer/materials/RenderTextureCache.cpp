/*
 * Keeps HAL textures built from atlas pixels in a flat list that is searched by id. Request is the
 * only way in and also renews the time stamp, EvictStale removes entries by that stamp, and Find
 * just looks. Sky box ids bypass the list and are passed on to their source. A mode change empties
 * the list because its textures were made with the former format flags.
 */
#include "client/renderer/materials/RenderTextureCache.h"

#include <utility>

#include "client/renderer/materials/Texture2D.h"
#include "client/renderer/materials/TextureFiles.h"
#include "client/renderer/materials/TextureManager.h"
#include "core/time/SteadyClock.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

namespace {

constexpr int32_t kPlainUsage = 0;

}  // namespace

RenderTextureCache::RenderTextureCache(TextureManager* textures, SkyBoxMapSource* skyBoxes, Clock clock)
    : m_textures(textures), m_skyBoxes(skyBoxes), m_clock(std::move(clock)) {}

RenderTextureCache::~RenderTextureCache() = default;

uint64_t RenderTextureCache::Now() const { return m_clock ? m_clock() : SteadyNowMs(); }

uint32_t RenderTextureCache::FormatFlagsForMode(int32_t mode) {
    // Without a device every capability reads as false, which leaves plain RGBA8.
    const RenderDevice_OGL* device = GetRenderDevice();
    const bool s3tc = device != nullptr && device->m_hasS3TC;
    const bool etc2 = device != nullptr && device->m_hasETC2;
    const bool srgb = device != nullptr && device->m_hasSRGB;
    uint32_t flags = kTextureFlagRgba8;
    if (s3tc) {
        flags = mode == 2 ? kTextureFlagRgba8 : kTextureFlagDxt5;
    } else if (mode != 2 && etc2) {
        flags = kTextureFlagEtc2;
    }
    return srgb ? flags | kTextureFlagSrgb : flags;
}

// In mode 0 the flags are worked out anew at each call, so they follow the device present at that
// moment.
uint32_t RenderTextureCache::FormatFlags() const { return m_mode == 0 ? FormatFlagsForMode(1) : m_formatFlags; }

void RenderTextureCache::Request(int32_t id) {
    if (id == -1 || id == -2) return;
    if (id < -2) {
        // Maps ids to sky box numbers from 0 up: -3 is 0, -4 is 1.
        if (m_skyBoxes != nullptr) m_skyBoxes->Touch(-id - 3);
        return;
    }
    const uint64_t now = Now();
    for (Entry& entry : m_entries) {
        if (entry.id == id) {
            entry.lastUse = now;
            return;
        }
    }
    if (m_textures == nullptr) return;
    const uint32_t flags = FormatFlags();
    const std::shared_ptr<const TextureData> data = m_textures->GetAtlasPixels(kPlainUsage, id, flags);
    if (data == nullptr) return;  // not available yet: a later request tries again
    auto texture = std::make_shared<Texture2D_OGL>("TextureManager GetHALTexture 2D");
    if (!Texture2D::Create(*texture, int32_t(data->width), int32_t(data->height), data->data.data(),
                           int32_t(data->levels), data->data.size(), true, true, true, flags, int32_t(data->levels))) {
        // A failed creation adds no entry, so the next request for this id starts again.
        return;
    }
    m_entries.push_back({id, std::move(texture), now});
}

void RenderTextureCache::EvictStale() {
    const uint64_t now = Now();
    std::vector<Entry> kept;
    kept.reserve(m_entries.size());
    // Entries still in use move to a new list in their old order. An idle time of exactly 10000 ms
    // stays; 10001 goes.
    for (Entry& entry : m_entries) {
        // A clock that went back keeps the entry.
        if (now < entry.lastUse || now - entry.lastUse <= kMaxIdleMs) kept.push_back(std::move(entry));
    }
    m_entries = std::move(kept);
}

void RenderTextureCache::ReleaseAll() { m_entries.clear(); }

// The list keeps ownership, so a pointer to one of its textures lasts only until that entry is
// dropped. Looking up does not renew the stamp; only Request keeps a texture from ageing out.
const Texture_OGL* RenderTextureCache::Find(int32_t id) const {
    if (id < 0) {
        if (id > -3 || m_skyBoxes == nullptr) return nullptr;
        return m_skyBoxes->GetHALTexture(-id - 3);
    }
    for (const Entry& entry : m_entries) {
        if (entry.id == id) return entry.texture.get();
    }
    return nullptr;
}

void RenderTextureCache::SetMode(int32_t mode) {
    // Returning early keeps the textures when the same mode is set again, for instance every
    // frame.
    if (mode == m_mode) return;
    m_mode = mode;
    m_formatFlags = FormatFlagsForMode(mode);
    ReleaseAll();
}

}  // namespace mrv
