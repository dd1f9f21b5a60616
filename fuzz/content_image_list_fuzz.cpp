// ConvertImageList over arbitrary bytes: an invalid list is emptied; otherwise the block has
// its header and the position never passes its end.
#include <cstdint>
#include <cstring>

#include "client/content/ImageList.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::PacketT list(size);
    if (size != 0) {
        std::memcpy(list.Data(), data, size);
    }
    const mrv::ImageListResult result = mrv::ConvertImageList(list);
    if (result == mrv::ImageListResult::Invalid) {
        MRV_FUZZ_CHECK(list.Size() == 0 && list.position == 0);
        return 0;
    }
    MRV_FUZZ_CHECK(list.position <= list.Size());
    MRV_FUZZ_CHECK(list.Size() == 0 || list.Size() >= mrv::kImageListHeaderSize);
    if (result == mrv::ImageListResult::Complete) {
        MRV_FUZZ_CHECK(list.position == list.Size());
    }
    return 0;
}
