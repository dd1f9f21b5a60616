/*
 * Decodes every file of archive group 0 into one vector indexed by material id, on the first Load
 * call that finds the group ready. Ids whose file is absent or refused keep a slot at the
 * defaults, so an id always equals its index.
 */
#include "client/content/ArchiveIndex.h"
#include "client/content/ArchiveStore.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "core/container/Packet.h"
#include "core/log/Logger.h"

namespace mrv {

namespace {

constexpr uint32_t kMaterialArchiveClass = 0;

}  // namespace

MaterialDefinitionList::MaterialDefinitionList(ArchiveStore* store, const ArchiveInfo* archive, int32_t decoded,
                                               int32_t slots)
    : m_store(store), m_archive(archive), m_decoded(decoded), m_slots(slots)
{
}

bool MaterialDefinitionList::Load()
{
    if (!m_records.empty()) return true;
    if (m_store == nullptr || m_archive == nullptr) return false;
    const RequestClass* cls = RequestClass::Get(kMaterialArchiveClass);
    if (m_store->GetFileStatus(*m_archive, 0, 0, cls, true) != ArchiveStatus::Ready) return false;
    m_slots = int32_t(m_store->GetIndex(m_archive->number).GetFileIdRange(0));
    // The extra record also keeps the vector non-empty when the group has no slots; otherwise Load
    // and IsLoaded would take a finished load for a missing one. With 3 slots, records 0 to 2 are
    // for files and record 3 is the spare.
    m_records.resize(size_t(m_slots) + 1);
    MaterialDefinition::SetDefaults(m_records.data(), m_records.size());
    m_decoded = 0;
    for (int32_t j = 0; j < m_slots; ++j) {
        std::shared_ptr<PacketT> file;
        if (m_store->GetFile(file, *m_archive, 0, uint32_t(j), cls, true, false, false) != ArchiveStatus::Ready ||
            file == nullptr) {
            continue;
        }
        MaterialDefinition& d = m_records[size_t(j)];
        d.id = j;
        std::string why;
        if (!DecodeMaterialDefinition(d, file->Data(), file->Size(), &why)) {
            Logger::Instance().Printf("MaterialDefinitionList: material %d refused: %s", j, why.c_str());
            continue;
        }
        ++m_decoded;
    }
    return true;
}

void MaterialDefinitionList::Clear()
{
    m_decoded = 0;
    m_records.clear();
    m_records.shrink_to_fit();
}

}  // namespace mrv
