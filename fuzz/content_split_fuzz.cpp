// SplitGroupIntoFiles over arbitrary bytes (the first two bytes give the file count): a split
// group's offsets rise to its end, and every file copies out.
#include <cstdint>
#include <cstring>

#include "client/content/MultiFileGroup.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const uint32_t files = uint32_t(data[0]) << 8 | data[1];
    mrv::PacketT in(size - 2);
    if (size > 2) {
        std::memcpy(in.Data(), data + 2, size - 2);
    }
    mrv::PacketT out;
    if (!mrv::SplitGroupIntoFiles(out, in, uint32_t(in.Size()), files)) {
        MRV_FUZZ_CHECK(out.Size() == 0);
        return 0;
    }
    MRV_FUZZ_CHECK(out.Size() >= 5 + 4 * uint64_t(files) && out.Data()[0] == 1);
    uint64_t total = 0;
    mrv::PacketT file;
    for (uint32_t k = 0; k < files; ++k) {
        MRV_FUZZ_CHECK(mrv::ArchiveGroup::CopyFile(file, out, k));
        total += file.Size();
    }
    MRV_FUZZ_CHECK(out.Size() == 5 + 4 * uint64_t(files) + total);
    MRV_FUZZ_CHECK(!mrv::ArchiveGroup::CopyFile(file, out, files));
    return 0;
}
