/*
 * Keeps the CPU-side tables of an atlas: which grid square holds a texture, which settings slot
 * holds a material, and how often both are referenced. AllocateMaterials places materials with a
 * reference count of zero; AddMaterialReference and ReleaseMaterial then move the counts, and
 * CollectGarbage later frees what dropped to zero. Built-in textures and materials have negative
 * ids, which the counting methods ignore. Per-thread atlases run the same placement code without
 * an owner, purely as a capacity test.
 */
#include "client/renderer/materials/TextureAtlas.h"

#include <algorithm>

#include "client/renderer/materials/TextureManager.h"

namespace mrv {

const AtlasKind AtlasKind::kValues[2] = {{0}, {1}};

namespace {

// The calling thread's per-thread atlases by kind; kind 1 goes first at thread exit.
struct ThreadAtlases {
    std::unique_ptr<TextureAtlas> atlases[2];
    ~ThreadAtlases()
    {
        atlases[1].reset();
        atlases[0].reset();
    }
};

// GetThreadInstance hands a thread only its own atlases, so the placement tests take no lock.
thread_local ThreadAtlases t_atlases;

}  // namespace

TextureAtlas::TextureAtlas(TextureManager* owner, int32_t index, const TextureAtlasLayout& layout,
                           const AtlasKind* kind, uint8_t mode)
    : m_owner(owner), m_index(owner != nullptr ? index : -1), m_kind(kind != nullptr ? kind : &AtlasKind::kValues[0])
{
    if (m_owner != nullptr) IFrameListener::Register();
    // The order matters: ReserveBuiltinRegions needs the grid's border and cell size, and Build
    // looks up the built-in materials that the reservation enters.
    m_grid.Init(layout, this, mode);
    ReserveBuiltinRegions();
    if (m_owner != nullptr) Build();
}

TextureAtlas::~TextureAtlas()
{
    ReleaseDeviceResources();
}

TextureAtlas* TextureAtlas::GetThreadInstance(const TextureAtlasLayout& layout, const AtlasKind* kind, uint8_t mode)
{
    const int32_t k = kind != nullptr && kind->value == 1 ? 1 : 0;
    std::unique_ptr<TextureAtlas>& slot = t_atlases.atlases[k];
    // Layout and mode count only on the call that makes the atlas. Later calls on the same thread
    // for the same kind return the existing one, whatever they pass.
    if (slot == nullptr) slot = std::make_unique<TextureAtlas>(nullptr, -1, layout, &AtlasKind::kValues[k], mode);
    return slot.get();
}

bool TextureAtlas::EstimateFit(const MaterialRefList& refs) const
{
    if (refs.Size() > kEstimateLimit) return false;
    const uint32_t cell = uint32_t(CellSize());
    uint32_t largest = uint32_t(m_unit) * cell;
    // The count starts at three and adds one per non-zero size, so a texture shared by two
    // materials is counted twice.
    uint32_t count = 3;
    for (const MaterialRef& ref : refs.Refs()) {
        for (const int32_t size : ref.sizes) {
            if (size == 0) continue;
            largest = std::max(largest, uint32_t(size));
            ++count;
        }
    }
    // The largest texture plus its border on both sides sets the square for the whole list. With
    // cells of 16 texels, border 1, 128 cells per row and a largest size of 64, the square is 96
    // and 2048 / 96 gives 21 per row, so 441 squares must exceed the count.
    const uint32_t square = largest + 2u * uint32_t(Border()) * cell;
    if (square == 0) return false;
    const uint32_t squares = (uint32_t(CellsPerRow() - kReservedCells) * cell) / square;
    return uint64_t(squares) * squares > count;
}

bool TextureAtlas::PlaceMaterials(const MaterialRefList& refs)
{
    // Resetting the scan memory makes the search start afresh, whatever earlier placements left
    // behind. Passing no records selects the failure path that empties the atlas.
    m_grid.RestoreScanMemory(0, 0, 0);
    return AllocateMaterials(nullptr, refs);
}

const MaterialTable* TextureAtlas::Table() const { return m_owner != nullptr ? m_owner->Materials() : nullptr; }

int32_t TextureAtlas::FirstFreeSlot() const
{
    const auto free = std::find(m_slotUsed.begin(), m_slotUsed.end(), uint8_t(0));
    return free == m_slotUsed.end() ? -1 : int32_t(free - m_slotUsed.begin());
}

bool TextureAtlas::AllocateMaterials(std::vector<AtlasPlacement>* records, const MaterialRefList& refs)
{
    if (records != nullptr) records->reserve(records->size() + refs.Size());
    // The scan position is saved so that a failed call with records can put it back.
    const int32_t scanSize = m_grid.LastSize();
    const uint32_t scanX = m_grid.LastX();
    const uint32_t scanY = m_grid.LastY();
    const int32_t c = CellSize();
    bool ok = true;
    for (size_t i = 0; i < refs.Size() && ok; ++i) {
        const MaterialRef& ref = refs[i];
        AtlasPlacement placement;
        // A material that already has an entry, also one added earlier in this same list, only
        // reports its positions. Its newSize stays 0, which tells the caller that nothing was
        // placed for it.
        if (const auto found = m_materials.find(ref.materialId); found != m_materials.end()) {
            for (int p = 0; p < 3; ++p) {
                const auto region = m_regions.find(found->second.textures[p]);
                if (found->second.textures[p] < 0 || region == m_regions.end()) continue;
                placement.x[p] = region->second.x;
                placement.y[p] = region->second.y;
            }
            if (records != nullptr) records->push_back(placement);
            continue;
        }
        // Checked before the textures are placed, so a full slot table does not use up grid
        // squares.
        if (m_usedSlotCount >= kSlotCount) {
            ok = false;
            break;
        }
        for (int p = 0; p < 3 && ok; ++p) {
            if (ref.sizes[p] == 0) continue;
            const int32_t id = ref.textures[p];
            // Textures are shared by id. If two materials in the list use texture 7, the first
            // places it and reports its size, and the second reports the same position with
            // newSize 0.
            if (const auto region = m_regions.find(id); region != m_regions.end()) {
                placement.x[p] = region->second.x;
                placement.y[p] = region->second.y;
                continue;
            }
            const AtlasTextureRegion* region = c > 0 ? PlaceRegion(id, ref.sizes[p], 0, 1) : nullptr;
            if (region == nullptr) {
                ok = false;
                break;
            }
            placement.x[p] = region->x;
            placement.y[p] = region->y;
            placement.newSize[p] = ref.sizes[p];
        }
        if (!ok) break;
        const int32_t slot = FirstFreeSlot();
        if (slot < 0) {
            ok = false;
            break;
        }
        m_slotUsed[size_t(slot)] = 1;
        ++m_usedSlotCount;
        AtlasMaterialEntry entry;
        entry.materialId = ref.materialId;
        std::copy(std::begin(ref.textures), std::end(ref.textures), entry.textures);
        entry.slot = slot;
        // The dirty mark, like isNew on regions, is how a rollback recognises entries made by this
        // call.
        entry.dirty = 1;
        entry.sync = ref.sync;
        m_materials[ref.materialId] = entry;
        if (records != nullptr) records->push_back(placement);
    }
    if (ok) return true;

    if (records != nullptr) {
        // Roll this call back: what it placed is new or dirty.
        for (AtlasCell& cell : m_grid.Cells()) {
            // The rollback goes by marks, not by a list of what was placed. Marks from an earlier
            // successful call must therefore be cleared before the next call with records, or a
            // failure would remove those entries too.
            if (cell.flag != 0) cell = AtlasCell{};
        }
        std::erase_if(m_regions, [](const auto& r) { return r.second.isNew != 0; });
        std::erase_if(m_materials, [this](const auto& m) {
            if (m.second.dirty == 0) return false;
            m_slotUsed[size_t(m.second.slot)] = 0;
            --m_usedSlotCount;
            return true;
        });
        m_grid.RestoreScanMemory(scanSize, scanX, scanY);
        return false;
    }
    // A capacity test: the atlas is emptied, built-in reservations included.
    m_grid.ResizeCells(uint32_t(m_grid.AllocatedCells()), 0);
    m_grid.RestoreScanMemory(0, 0, 0);
    m_regions.clear();
    m_materials.clear();
    m_slotUsed.assign(kSlotCount, 0);
    m_usedSlotCount = 0;
    return false;
}

const AtlasTextureRegion* TextureAtlas::PlaceRegion(int32_t id, int32_t size, int32_t refCount, uint8_t isNew)
{
    const AtlasRegion square = m_grid.FindFreeSquare(size);
    if (!square.IsValid()) return nullptr;
    // The grid and m_regions must agree: the square is marked under the id and the region stores
    // the same corner in cells, which FreeRegionCells later uses to release it. The returned
    // pointer stays valid until the region is erased, even if the map grows.
    m_grid.Mark(isNew, id, size, square.x, square.y);
    AtlasTextureRegion& region = m_regions[id];
    region = AtlasTextureRegion{id, int32_t(square.x), int32_t(square.y), size, refCount, isNew};
    return &region;
}

void TextureAtlas::AddMaterialReference(int32_t materialId)
{
    if (materialId < 0) return;
    const auto found = m_materials.find(materialId);
    if (found == m_materials.end()) return;
    // One material reference also counts once on each of its textures that has a region, so a
    // texture's count adds up the references of the materials sharing it.
    ++found->second.refCount;
    for (const int32_t id : found->second.textures) {
        if (id < 0) continue;
        const auto region = m_regions.find(id);
        if (region != m_regions.end() && region->second.refCount >= 0) ++region->second.refCount;
    }
}

void TextureAtlas::ReleaseMaterial(int32_t materialId)
{
    if (materialId < 0) return;
    const auto found = m_materials.find(materialId);
    if (found == m_materials.end() || found->second.refCount <= 0) return;
    // Nothing is freed here; the id is only queued. A material referenced again before
    // CollectGarbage runs keeps its slot and regions.
    if (--found->second.refCount == 0) m_releasedMaterials.push_back(materialId);
    for (const int32_t id : found->second.textures) {
        if (id < 0) continue;
        const auto region = m_regions.find(id);
        if (region == m_regions.end() || region->second.refCount < 0) continue;
        if (region->second.refCount-- <= 1) m_releasedTextures.push_back(id);
    }
}

void TextureAtlas::FreeRegionCells(const AtlasTextureRegion& region)
{
    m_grid.ReleaseSpan(region.size, uint32_t(region.x), uint32_t(region.y));
}

void TextureAtlas::CollectGarbage()
{
    for (const int32_t id : m_releasedTextures) {
        const auto region = m_regions.find(id);
        // The count is tested again because the texture may have been referenced since it was
        // queued. An id queued twice is harmless, as the second lookup finds nothing.
        if (region == m_regions.end() || region->second.refCount != 0) continue;
        FreeRegionCells(region->second);
        m_regions.erase(region);
        m_pendingTextures.erase(id);
        m_settlingTextures.erase(id);
    }
    m_releasedTextures.clear();
    for (const int32_t id : m_releasedMaterials) {
        const auto entry = m_materials.find(id);
        if (entry == m_materials.end() || entry->second.refCount != 0) continue;
        m_slotUsed[size_t(entry->second.slot)] = 0;
        --m_usedSlotCount;
        m_materials.erase(entry);
        // Settings still waiting for this material are dropped with it, since its slot can now go
        // to another material.
        m_pendingSettings.erase(id);
    }
    m_releasedMaterials.clear();
}

bool TextureAtlas::GetSettingsSlotXY(int32_t materialId, uint16_t& xy) const
{
    const auto found = m_materials.find(materialId);
    if (found == m_materials.end()) return false;
    const int32_t s = found->second.slot;
    // The column goes in the low byte and the row in the high byte. Slot 100 is column 16 of row
    // 2, which gives 16 + 512 = 528.
    xy = uint16_t(s % kSlotsPerRow + 256 * (s / kSlotsPerRow));
    return true;
}

bool TextureAtlas::AreTexturesReady(const MaterialRefList& refs) const
{
    for (const MaterialRef& ref : refs.Refs()) {
        for (const int32_t id : ref.textures) {
            if (id < 0) continue;
            // An existing region is not enough: its image must have left the pending table and its
            // settling frames must have run out.
            if (m_pendingTextures.count(id) != 0 || m_settlingTextures.count(id) != 0) return false;
            if (m_regions.count(id) == 0) return false;
        }
    }
    return true;
}

void TextureAtlas::OnEndFrame()
{
    for (auto it = m_settlingTextures.begin(); it != m_settlingTextures.end();) {
        // An entry that starts at 0 is removed on the ninth call. Erasing returns the next
        // iterator, so the loop advances in only one of the two branches.
        if (++it->second >= kSettleFrames) {
            it = m_settlingTextures.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace mrv
