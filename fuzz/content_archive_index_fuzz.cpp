// ArchiveIndex over arbitrary bytes: a loaded index answers every query of its groups
// consistently: present file ids have slots below the file count, listed ids are present.
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/content/ArchiveIndex.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::PacketT packet(size);
    if (size != 0) {
        std::memcpy(packet.Data(), data, size);
    }
    mrv::Array<uint8_t> digest;
    mrv::ArchiveIndex index(1, digest, packet);
    if (!index.IsLoaded()) {
        MRV_FUZZ_CHECK(index.maxGroupId == -1);
        return 0;
    }
    MRV_FUZZ_CHECK(index.maxGroupId >= 0 && index.maxGroupId < (1 << 24));
    std::vector<uint32_t> ids;
    uint32_t checked = 0;
    for (uint32_t i = 0; i < index.groupCount && checked < 64; ++i, ++checked) {
        const uint32_t group = index.groupIds[i];
        // A version of -1 in the data marks the id as no group.
        MRV_FUZZ_CHECK(index.HasGroup(group) == (index.groupVersions[group] != -1));
        if (!index.HasGroup(group)) {
            continue;
        }
        uint32_t files = 0;
        MRV_FUZZ_CHECK(index.GetGroupFileCount(group, files));
        const uint32_t range = index.GetFileIdRange(group);
        MRV_FUZZ_CHECK(range >= files);
        mrv::ArchiveIndex::GetFileIds(index, ids, group);
        MRV_FUZZ_CHECK(ids.empty() || ids.size() == files);
        for (size_t k = 0; k < ids.size() && k < 256; ++k) {
            MRV_FUZZ_CHECK(index.HasFile(group, ids[k]));
            MRV_FUZZ_CHECK(index.GetFileSlot(group, ids[k]) == k);
        }
        MRV_FUZZ_CHECK(!index.HasFile(group, range));
    }
    uint32_t found = 0;
    for (uint32_t i = 0; i < index.groupCount && i < 64 && !index.nameHashes.Empty(); ++i) {
        MRV_FUZZ_CHECK(mrv::ArchiveIndex::FindGroupByNameHash(index, found, index.nameHashes[i]) ==
                       mrv::ArchiveStatus::Ready);
        MRV_FUZZ_CHECK(int64_t(found) <= index.maxGroupId);
    }
    return 0;
}
