/*
 * Ties a list of material references to one atlas and keeps a reference there for each list entry.
 * Create chooses the atlas, the constructor registers the entries and the destructor releases the
 * same ones, so any change to the list must be matched by a change in the atlas. The atlas is
 * changed under the shared atlas mutex, which the constructor expects its caller to hold.
 */
#include "client/renderer/materials/MaterialSet.h"

#include <algorithm>

#include "app/BaseApp.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "client/renderer/materials/TextureAtlasSet.h"
#include "core/thread/Thread.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"

namespace mrv {

namespace {

void ReleaseAll(TextureAtlas& atlas, const std::vector<int32_t>& ids)
{
    std::lock_guard<std::recursive_mutex> lock(TextureAtlasSet::AtlasMutex());
    for (const int32_t id : ids) atlas.ReleaseMaterial(id);
}

}  // namespace

std::shared_ptr<MaterialSet> MaterialSet::Create(TextureAtlasSet& set, const AtlasKind* kind,
                                                 const MaterialRefList& list)
{
    if (list.Empty()) return nullptr;
    bool unfit = false;
    // The lock has to span both the choice of atlas and the construction of the set, because the
    // constructor registers the references without locking.
    std::lock_guard<std::recursive_mutex> lock(TextureAtlasSet::AtlasMutex());
    std::shared_ptr<TextureAtlas> atlas = set.AcquireAtlas(kind, list, &unfit);
    return std::make_shared<MaterialSet>(std::move(atlas), list, unfit);
}

std::shared_ptr<MaterialSet> MaterialSet::CreateFromRecords(TextureAtlasSet& set, const AtlasKind* kind,
                                                            const std::vector<const MaterialRecord*>& records,
                                                            uint8_t sync)
{
    MaterialRefList list;
    for (const MaterialRecord* record : records) {
        if (record != nullptr) list.Append(*record, sync);
    }
    list.Sort();
    return Create(set, kind, list);
}

std::shared_ptr<MaterialSet> MaterialSet::CreateDefault(TextureAtlasSet& set, const AtlasKind* kind)
{
    MaterialRefList list;
    // A single empty reference (material -1, no textures) makes the list non-empty, so Create does
    // not return null.
    list.Push(MaterialRef());
    return Create(set, kind, list);
}

MaterialSet::MaterialSet(std::shared_ptr<TextureAtlas> atlas, const MaterialRefList& list, bool unfit)
    : m_unfit(unfit), m_atlas(std::move(atlas)), m_refs(list)
{
    if (m_atlas == nullptr) return;
    m_atlasIndex = m_atlas->Index();
    for (const MaterialRef& ref : m_refs.Refs()) m_atlas->AddMaterialReference(ref.materialId);
}

MaterialSet::~MaterialSet()
{
    if (m_atlas == nullptr) return;
    std::vector<int32_t> ids;
    ids.reserve(m_refs.Size());
    for (const MaterialRef& ref : m_refs.Refs()) ids.push_back(ref.materialId);
    BaseApp* app = GetRenderHALApplication();
    if (!IsMainThread() && app != nullptr) {
        // The task owns a share of the atlas and a copy of the ids, since this set is already
        // destroyed when the queue runs it.
        app->RunOnMainThread([atlas = m_atlas, ids](BaseApp*) { ReleaseAll(*atlas, ids); });
        return;
    }
    ReleaseAll(*m_atlas, ids);
}

void MaterialSet::AdoptAtlasOf(const MaterialSet& other)
{
    if (&other == this) return;
    std::lock_guard<std::recursive_mutex> lock(TextureAtlasSet::AtlasMutex());
    if (m_atlas != nullptr) {
        // The old entries must be released from the old atlas before the atlas pointer and the
        // list are overwritten.
        for (const MaterialRef& ref : m_refs.Refs()) m_atlas->ReleaseMaterial(ref.materialId);
    }
    m_atlas = other.m_atlas;
    m_atlasIndex = other.m_atlasIndex;
    m_refs = other.m_refs;
    m_unfit = other.m_unfit;
    m_ready = false;
    if (m_atlas == nullptr) return;
    for (const MaterialRef& ref : m_refs.Refs()) m_atlas->AddMaterialReference(ref.materialId);
}

void MaterialSet::AppendMissing(const MaterialSet& other)
{
    if (&other == this || m_atlas == nullptr) return;
    std::lock_guard<std::recursive_mutex> lock(TextureAtlasSet::AtlasMutex());
    for (const MaterialRef& ref : other.m_refs.Refs()) {
        const auto& mine = m_refs.Refs();
        // The test runs against the growing list, so duplicates in the other list are added once:
        // with 5 and 7 here and 7, 9, 9 there, a single 9 is appended.
        if (std::any_of(mine.begin(), mine.end(), [&](const MaterialRef& r) { return r.materialId == ref.materialId; })) {
            continue;
        }
        m_refs.Push(ref);
        m_atlas->AddMaterialReference(ref.materialId);
        m_ready = false;
    }
}

bool MaterialSet::IsReady()
{
    if (m_ready) return true;
    // This test must precede the null-atlas test, which would report an unfit set without an atlas
    // as ready.
    if (m_unfit) return false;
    if (m_atlas == nullptr) return m_ready = true;
    std::lock_guard<std::recursive_mutex> lock(TextureAtlasSet::AtlasMutex());
    m_ready = m_atlas->AreTexturesReady(m_refs);
    return m_ready;
}

}  // namespace mrv
