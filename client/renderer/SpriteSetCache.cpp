/*
 * Loads sprite groups from the archive store, decodes them and gives each image with a non-zero
 * size a texture. EnsureDefaults fills the slot ids, publishes one group as the markup images and
 * sets m_loaded, which Resolve waits for before it loads a reference's set. References put
 * themselves on the cache's m_refs list, so a device loss reaches the slots and references owned
 * elsewhere alike. After a loss or reset m_loaded is false again and EnsureDefaults has to succeed
 * once more.
 */
#include "client/renderer/SpriteSetCache.h"

#include <algorithm>
#include <utility>

#include "client/content/ArchiveStore.h"
#include "client/renderer/SceneRenderer.h"
#include "core/image/Image.h"
#include "core/image/Sprite.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {
namespace {

// Sprite requests go first among the store's classes.
constexpr uint32_t kSpriteRequestClass = 0;

}  // namespace

void SpriteSet::Resize(int32_t n)
{
    const size_t count = size_t(std::max(n, 0));
    // An equal count clears the frames in place and keeps the storage. Otherwise the old frames
    // are swapped out and released on return; a negative n counts as 0.
    if (frames.size() == count) {
        for (SpriteFrame& frame : frames) frame = SpriteFrame{};
        return;
    }
    std::vector<SpriteFrame> fresh(count);
    frames.swap(fresh);
}

// The list holds this raw address until the destructor removes it, so a reference has to stay
// where it was built.
SpriteSetRef::SpriteSetRef(SpriteSetCache& cache) : m_cache(&cache) { cache.m_refs.push_back(this); }

SpriteSetRef::~SpriteSetRef()
{
    if (m_cache == nullptr) return;
    auto& refs = m_cache->m_refs;
    refs.erase(std::remove(refs.begin(), refs.end(), this), refs.end());
}

MarkupImageList& MarkupImageList::Get()
{
    static MarkupImageList list;
    return list;
}

SpriteSetCache::SpriteSetCache(ArchiveStore* store, DefaultIdSource defaultIds, Draw2DRecord* draw2D,
                               SceneRenderer* renderer)
    : m_renderer(renderer), m_draw2D(draw2D), m_defaultIds(std::move(defaultIds)), m_store(store)
{
    if (GetRenderDevice() != nullptr) Register(kDeviceGroupDefault);
    m_refs.reserve(kSlotCount);
    for (auto& slot : m_slots) slot = std::make_unique<SpriteSetRef>(*this);
}

SpriteSetCache::~SpriteSetCache()
{
    for (int32_t i = kSlotCount - 1; i >= 0; --i) m_slots[i]->set.reset();
    m_sets.clear();
    // The markup images came from this cache's sprites; their textures go with the renderer.
    MarkupImageList::Get().frames.clear();
    // Each slot's destructor erases itself from m_refs, so the list must still be intact here.
    // What is left on it afterwards has other owners.
    for (auto& slot : m_slots) slot.reset();
    // References owned elsewhere outlive the list they were on.
    for (SpriteSetRef* ref : m_refs) ref->m_cache = nullptr;
    m_refs.clear();
    Unregister();
}

const ArchiveInfo* SpriteSetCache::SpriteArchive() const
{
    return m_renderer != nullptr ? m_renderer->ArchiveRecord(SceneRenderer::kSpriteArchiveRecord) : nullptr;
}

std::shared_ptr<SpriteSet> SpriteSetCache::Get(int32_t id, bool cache)
{
    // This lookup comes before the id and store checks, so a set placed by Insert answers even
    // without a store. With cache false, each successful call decodes again and makes new
    // textures.
    if (cache) {
        const auto it = m_sets.find(id);
        if (it != m_sets.end() && it->second != nullptr) return it->second;
    }
    if (id == -1) return nullptr;
    const ArchiveInfo* archive = SpriteArchive();
    if (m_store == nullptr || archive == nullptr || id < 0) return nullptr;
    std::shared_ptr<PacketT> file;
    const ArchiveStatus* status = m_store->GetFile(file, *archive, uint32_t(id), 0,
                                                   RequestClass::Get(kSpriteRequestClass), true, false, false);
    // A failure stores nothing in m_sets, so a later call simply asks again.
    if (status != ArchiveStatus::Ready || file == nullptr) return nullptr;

    std::vector<Image> images;
    if (!DecodeSpriteImages(images, *file)) return nullptr;
    auto set = std::make_shared<SpriteSet>();
    set->frames.resize(images.size());
    TextureManager& textures = m_renderer->Textures();
    for (size_t i = 0; i < images.size(); ++i) {
        const Image& image = images[i];
        SpriteFrame& frame = set->frames[i];
        frame.width = image.Width();
        frame.height = image.Height();
        // An image with an empty side still takes up its frame, without a texture, so frame
        // numbers keep matching image numbers.
        if (frame.width > 0 && frame.height > 0) {
            const std::vector<int32_t> margins = {image.Offset(Image::kLeft), image.Offset(Image::kTop),
                                                  image.Offset(Image::kRight), image.Offset(Image::kBottom)};
            frame.texture = textures.CreateTexture(image.Pixels(), frame.width, frame.height, 0, margins);
        }
    }
    if (cache) m_sets[id] = set;
    return set;
}

void SpriteSetCache::Insert(int32_t id, std::shared_ptr<SpriteSet> set) { m_sets[id] = std::move(set); }

std::shared_ptr<SpriteSet> SpriteSetCache::Resolve(SpriteSetRef& ref)
{
    // A held set is returned without a look at ref.id, so changing the id also means resetting the
    // set, as SetOverride does.
    if (ref.set != nullptr) return ref.set;
    if (!m_loaded) return nullptr;
    ref.set = Get(ref.id, false);
    return ref.set;
}

void SpriteSetCache::EnsureDefaults()
{
    DefaultIds ids;
    if (m_loaded || !m_defaultIds || !m_defaultIds(ids)) return;
    // The table maps slot to reading position: slot 3 takes ids[10], slot 11 takes ids[6].
    for (int32_t slot = 0; slot < kSlotCount - 1; ++slot) m_slots[slot]->id = ids[size_t(kSlotIds[slot])];
    m_slots[kOverrideSlot]->id = -1;

    const std::shared_ptr<SpriteSet> markup = Get(m_slots[kMarkupSlot]->id, false);
    // m_loaded stays false here, so the next call reads the ids and tries again.
    if (markup == nullptr) return;
    // Copies: each frame takes its own reference to the texture.
    std::vector<SpriteFrame> frames = markup->frames;
    MarkupImageList::Get().frames.swap(frames);
    m_loaded = true;
}

void SpriteSetCache::SetOverride(int32_t id)
{
    SpriteSetRef& slot = *m_slots[kOverrideSlot];
    slot.set.reset();
    // Overriding with slot 11's own id clears the override: if slot 11 holds 40, passing 40 stores
    // -1 and passing 41 stores 41.
    slot.id = id == m_slots[kOverriddenSlot]->id ? -1 : id;
}

SpriteSetRef& SpriteSetCache::GetOverridableRef()
{
    return m_slots[kOverrideSlot]->id != -1 ? *m_slots[kOverrideSlot] : *m_slots[kOverriddenSlot];
}

void SpriteSetCache::ReleaseDeviceSprites()
{
    const auto it = m_sets.find(m_slots[kMarkupSlot]->id);
    if (it != m_sets.end() && it->second != nullptr) {
        MarkupImageList& list = MarkupImageList::Get();
        // The list keeps its length, so an image number that was in range stays in range and finds
        // an empty frame.
        std::vector<SpriteFrame> zeroed(list.frames.size());
        list.frames.swap(zeroed);
    }
    for (SpriteSetRef* ref : m_refs) {
        if (ref->set != nullptr) {
            // Sets are shared, so the textures are dropped inside the set itself; other holders of
            // it lose them too.
            for (SpriteFrame& frame : ref->set->frames) frame.texture.reset();
        }
        ref->set.reset();
    }
}

void SpriteSetCache::OnDeviceLost()
{
    ReleaseDeviceSprites();
    m_loaded = false;
}

void SpriteSetCache::OnDeviceReset(int32_t)
{
    ReleaseDeviceSprites();
    m_loaded = false;
}

void SpriteSetCache::OnDeviceEvent(const DeviceEvent*) {}

}  // namespace mrv
