/*
 * Loads the code table on demand and puts that load and the text conversion in front of the coder.
 * Encode and Decode both go through Load, so a call made too early starts the request and fails,
 * and the caller has to repeat it.
 */
#include "client/assets/HuffmanCodec.h"

#include "client/content/ArchiveIndex.h"
#include "client/content/ArchiveRegistration.h"
#include "client/content/ArchiveStore.h"
#include "client/protocol/Cp1252Text.h"

namespace mrv {

const ArchiveStatus* HuffmanCodec::Load() {
    if (IsLoaded()) {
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
    // Wider than the uint32_t it is cast to below, so -1 can stand for no match beside the full
    // range of ids.
    int64_t group = -1;
    for (uint32_t i = 0; i < index.groupCount && i < index.nameHashes.Count(); ++i) {
        if (index.nameHashes[i] == hash) {
            group = index.groupIds[i];
        }
    }
    if (group < 0) {
        return ArchiveStatus::Missing;
    }
    std::shared_ptr<PacketT> file;
    const ArchiveStatus* status =
        m_store->GetFile(file, *m_archive, uint32_t(group), 0, m_archive->requestClass, true, false, false);
    if (status != ArchiveStatus::Ready) {
        return status;
    }
    if (!file || !Build(file->Data(), file->Size())) {
        return ArchiveStatus::Missing;
    }
    // Kept only after Build succeeded; a failed build leaves the codec unloaded, so the next Load
    // tries again.
    m_table = std::move(file);
    return ArchiveStatus::Ready;
}

size_t HuffmanCodec::Encode(PacketT& packet, std::string_view text) {
    if (Load() != ArchiveStatus::Ready) {
        return 0;
    }
    return EncodeBytes(packet, Utf8ToCp1252(text));
}

bool HuffmanCodec::Decode(std::string& text, PacketT& packet) {
    if (Load() != ArchiveStatus::Ready) {
        return false;
    }
    return DecodeLoaded(text, packet);
}

}  // namespace mrv
