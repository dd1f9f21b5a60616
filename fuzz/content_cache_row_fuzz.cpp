// DecodeRow over arbitrary blobs in both storage forms. The first byte picks the form (bit 0:
// form 2) and whether the CRC is the blob's own (bit 1, so container rows get past the check),
// the second the file count; the rest is the stored blob.
#include <cstdint>
#include <cstring>

#include "client/content/CacheRow.h"
#include "client/content/Container.h"
#include "core/hash/Crc32.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const uint8_t* blob = data + 2;
    const size_t blobSize = size - 2;
    mrv::RowForm form;
    form.storageForm = (data[0] & 1) != 0 ? 2 : 1;
    form.indexUsable = true;
    form.fileCount = data[1];
    const uint64_t containerSize = mrv::ContainerSize(blob, blobSize);
    form.crc = (data[0] & 2) != 0 && containerSize != 0 ? mrv::Crc32Update(blob, size_t(containerSize), 0xFFFFFFFFu)
                                                        : 0x12345678u;
    mrv::PacketT out;
    const bool zlb = blobSize >= 4 && std::memcmp(blob, mrv::kZlbMagic, 4) == 0;
    if (!mrv::DecodeRow(blob, blobSize, form, out)) {
        MRV_FUZZ_CHECK(out.Size() == 0);
        return 0;
    }
    if (zlb) {
        const uint32_t length = uint32_t(blob[4]) << 24 | uint32_t(blob[5]) << 16 | uint32_t(blob[6]) << 8 | blob[7];
        MRV_FUZZ_CHECK(out.Size() == length);
    } else {
        MRV_FUZZ_CHECK(form.storageForm == 2);
        if (form.fileCount > 1) {
            MRV_FUZZ_CHECK(out.Size() >= 5 + 4 * uint64_t(form.fileCount) && out.Data()[0] == 1);
        }
    }
    return 0;
}
