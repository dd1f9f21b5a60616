#include "client/assets/HuffmanCodec.h"

#include "client/content/ArchiveIndex.h"
#include "client/content/ArchiveRegistration.h"
#include "client/content/ArchiveStore.h"

namespace mrv {

HuffmanCodec::HuffmanCodec(ArchiveStore* store, const ArchiveInfo* archive, const char* name)
    : m_store(store), m_archive(archive), m_name(name ? name : "") {}

const ArchiveStatus* HuffmanCodec::Load() {
    if (m_table) {
        return ArchiveStatus::Ready;
    }
    if (m_store == nullptr || m_archive == nullptr) {
        return ArchiveStatus::Missing;
    }
    if (!m_store->IsIndexReady(*m_archive)) {
        return m_store->RequestIndex(m_archive->number, *m_archive);
    }
    const ArchiveIndex& index = m_store->GetIndex(m_archive->number);
    // By position, as the index's own lookup: a later group of the name wins.
    const int32_t hash = NameHash(m_name.c_str());
    int64_t group = -1;
    for (uint32_t i = 0; i < index.groupCount && i < index.nameHashes.Count(); ++i) {
        if (index.nameHashes[i] == hash) {
            group = index.groupIds[i];
        }
    }
    if (group >= 0) {
        std::shared_ptr<PacketT> file;
        const ArchiveStatus* status =
            m_store->GetFile(file, *m_archive, uint32_t(group), 0, m_archive->requestClass, true, false, false);
        if (status == ArchiveStatus::Ready) {
            m_table = std::move(file);
        }
        return status;
    }
    return ArchiveStatus::Missing;
}

}  // namespace mrv
