// Font record headers over arbitrary bytes: never a read past the record; a decoded kind-2
// header reads exactly its six bytes and keeps the group and flag it names.
#include <cstdint>
#include <cstring>

#include "client/ui/text/FontFace.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::PacketT record(size);
    if (size != 0) std::memcpy(record.Data(), data, size);
    mrv::FontFace face;
    const bool decoded = face.Decode(7, record);
    MRV_FUZZ_CHECK(record.position <= record.Size());
    MRV_FUZZ_CHECK(face.FontId() == 7);
    MRV_FUZZ_CHECK(!face.HasTypeface());
    if (size != 0 && data[0] == mrv::FontFace::kFreeTypeFont) {
        MRV_FUZZ_CHECK(decoded == (size >= 6));
        if (decoded) {
            MRV_FUZZ_CHECK(record.position == 6);
            const uint32_t group = uint32_t(data[1]) << 24 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 8 | data[4];
            MRV_FUZZ_CHECK(face.FontFileGroup() == int32_t(group) && face.FaceFlag() == data[5]);
        }
    }
    face.BuildGlyphs();
    return 0;
}
