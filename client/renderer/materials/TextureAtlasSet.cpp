/*
 * Hands out shared texture atlases that hold lists of materials, and keeps them in a vector sorted
 * by index. A request goes through AcquireAtlas, which looks for an atlas that already holds the
 * list, then for one with room, and only then makes a new one. UpdateAtlases steps the atlases and
 * drops those nobody else holds. The methods that walk or change the entries take one recursive
 * mutex, shared by all sets. Bind must run before the first new atlas is made, because the atlas
 * is given the owner pointer.
 */
#include "client/renderer/materials/TextureAtlasSet.h"

#include <algorithm>

#include "client/renderer/materials/MaterialSettingsBlock.h"
#include "client/renderer/materials/MaterialTable.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "core/log/Logger.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"

namespace mrv {

TextureAtlasSet::TextureAtlasSet() { m_entries.reserve(kReservedEntries); }

TextureAtlasSet::~TextureAtlasSet()
{
    Clear();
    // The placeholder buffers are untracked: a placeholder write recorded before the set is
    // destroyed finds them gone in the destroyed table.
    for (const PixelUnpackBuffer_OGL& buffer : m_placeholderBuffers) buffer.NoteDestroyed();
}

void TextureAtlasSet::Bind(const MaterialTable* table, TextureManager* owner)
{
    m_materialTable = table;
    m_owner = owner;
}

const TextureAtlasLayout* TextureAtlasSet::GetLayoutPresets()
{
    // Model builds on several workers ask at once: the choice is made once, then only read.
    std::call_once(m_layoutsOnce, [this] { TextureAtlasLayout::SelectForDevice(m_layouts); });
    return m_layouts;
}

std::recursive_mutex& TextureAtlasSet::AtlasMutex()
{
    // One mutex serves all sets. It is recursive because AcquireAtlas calls GetEntry while already
    // holding it.
    static std::recursive_mutex mutex;
    return mutex;
}

// A miss inserts at the place the binary search found, which keeps the order that the index search
// in AcquireAtlas relies on. The reference lasts only until the next insert or erase, so use it
// while still holding AtlasMutex.
TextureAtlasSet::Entry& TextureAtlasSet::GetEntry(int32_t index)
{
    std::lock_guard<std::recursive_mutex> lock(AtlasMutex());
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), index,
                                     [](const Entry& e, int32_t i) { return e.index < i; });
    if (at != m_entries.end() && at->index == index) return *at;
    return *m_entries.insert(at, Entry{index, nullptr});
}

std::shared_ptr<TextureAtlas> TextureAtlasSet::AcquireAtlas(const AtlasKind* kind, const MaterialRefList& refs,
                                                            bool* unfit)
{
    std::lock_guard<std::recursive_mutex> lock(AtlasMutex());
    if (unfit != nullptr) *unfit = false;
    if (refs.Empty()) return nullptr;
    // The whole set is searched for a resident atlas first, so a list that a later atlas already
    // holds is not added to an earlier one as well.
    for (const Entry& e : m_entries) {
        if (e.atlas == nullptr || e.atlas->Kind() != kind) continue;
        const auto& materials = e.atlas->Materials();
        const bool resident = std::all_of(refs.Refs().begin(), refs.Refs().end(), [&](const MaterialRef& r) {
            const auto m = materials.find(r.materialId);
            // Negative ids need only be present. Other materials need a live reference; one whose
            // count fell to 0 goes on to AddMaterials below.
            return m != materials.end() && (r.materialId < 0 || m->second.refCount >= 1);
        });
        if (resident) return e.atlas;
    }
    for (const Entry& e : m_entries) {
        if (e.atlas != nullptr && e.atlas->Kind() == kind && e.atlas->AddMaterials(refs)) return e.atlas;
    }
    // Finds the lowest free index, relying on the sorted order: entries 0, 1 and 3 give 2, and an
    // entry without an atlas gives its own index.
    int32_t index = 0;
    for (const Entry& e : m_entries) {
        if (e.index != index) break;
        if (e.atlas == nullptr) break;
        ++index;
    }
    const TextureAtlasLayout& layout = GetLayoutPresets()[TextureAtlasLayout::kActive];
    auto atlas = std::make_shared<TextureAtlas>(m_owner, index, layout, kind, uint8_t(0));
    if (!atlas->AddMaterials(refs)) {
        // An empty atlas cannot hold the list: a new one at every request would help nobody.
        Logger::Instance().Printf("TextureAtlasSet: a list of %zu materials (first %d) does not fit an empty atlas",
                                  refs.Size(), refs[0].materialId);
        if (unfit != nullptr) *unfit = true;
        return nullptr;
    }
    // The entry is made only after the list fitted, so a refused list leaves nothing behind in the
    // set.
    GetEntry(index).atlas = atlas;
    return atlas;
}

void TextureAtlasSet::BuildAll()
{
    std::lock_guard<std::recursive_mutex> lock(AtlasMutex());
    for (const Entry& e : m_entries) {
        if (e.atlas != nullptr) e.atlas->Build();
    }
}

void TextureAtlasSet::ReleaseDeviceResources()
{
    std::lock_guard<std::recursive_mutex> lock(AtlasMutex());
    for (const Entry& e : m_entries) {
        if (e.atlas != nullptr) e.atlas->ReleaseDeviceResources();
    }
    for (PixelUnpackBuffer_OGL& buffer : m_placeholderBuffers) buffer.DeleteGL();
}

float TextureAtlasSet::MaxAnisotropyForLevel(int32_t level)
{
    return level >= 1 && level <= 4 ? float(1 << level) : 1.0f;
}

void TextureAtlasSet::ApplyAnisotropicFiltering(int32_t level)
{
    GetDefaultRenderStatesOrCreate().SetMaxAnisotropy(MaxAnisotropyForLevel(level));
    ReleaseDeviceResources();
    BuildAll();
}

void TextureAtlasSet::UpdateAtlases()
{
    std::lock_guard<std::recursive_mutex> lock(AtlasMutex());
    for (size_t i = 0; i < m_entries.size();) {
        // Must stay a reference: a copy would raise use_count to 2, and the test for an atlas held
        // only by this set could not pass.
        const std::shared_ptr<TextureAtlas>& atlas = m_entries[i].atlas;
        if (atlas != nullptr && atlas->TexturesExist()) atlas->FrameStep();
        if (atlas == nullptr ||
            (atlas.use_count() == 1 && atlas->UsedSlotCount() <= TextureAtlas::kBuiltinCount)) {
            // The erase moves the next entry to position i, so i does not advance.
            m_entries.erase(m_entries.begin() + std::ptrdiff_t(i));
            continue;
        }
        ++i;
    }
}

void TextureAtlasSet::Clear()
{
    std::lock_guard<std::recursive_mutex> lock(AtlasMutex());
    // Atlases that others still hold live on with their holders, but this set no longer steps
    // them.
    m_entries.clear();
}

void TextureAtlasSet::CreatePlaceholderBuffers(const MaterialSettingsBlock& oneLevel,
                                               const MaterialSettingsBlock& twoLevel)
{
    const RenderDevice_OGL* device = GetRenderDevice();
    if (device == nullptr || !device->m_hasPixelBuffers) return;
    const MaterialSettingsBlock* blocks[2] = {&oneLevel, &twoLevel};
    for (int i = 0; i < 2; ++i) {
        // Index 0 holds the one-level block and index 1 the two-level one, as PlaceholderBuffer
        // expects. A buffer that already has a GL name is left alone, so a repeated call is
        // harmless.
        if (m_placeholderBuffers[i].GetName() == 0) {
            m_placeholderBuffers[i].Create(MaterialSettingsBlock::kBytes, 0, blocks[i]->Data());
        }
    }
}

}  // namespace mrv
