// Windows-1252 to UTF-8 and the UTF-8 reader over arbitrary bytes. The UTF-8 form of a
// Windows-1252 text must read back, code point by code point, to the bytes it came from
// (less the dropped ones); the reader must never step past its limit.
#include <cstdint>
#include <string>
#include <vector>

#include "core/text/TextConvert.h"
#include "fuzz/FuzzCheck.h"

namespace {

bool Dropped(uint8_t b)
{
    return b == 0 || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string utf8 = "stale";
    MRV_FUZZ_CHECK(mrv::DecodeCp1252ToUtf8(data, size, utf8) == size);
    MRV_FUZZ_CHECK(utf8.size() <= size * 3);

    std::vector<uint8_t> kept;
    for (size_t i = 0; i < size; ++i) {
        if (!Dropped(data[i])) {
            kept.push_back(data[i]);
        }
    }
    const uint8_t* u = reinterpret_cast<const uint8_t*>(utf8.data());
    size_t position = 0;
    std::string rebuilt;
    for (uint8_t expected : kept) {
        const size_t before = position;
        const uint32_t c = mrv::DecodeUtf8Char(u, position, utf8.size());
        MRV_FUZZ_CHECK(position > before && position <= utf8.size());
        MRV_FUZZ_CHECK(c != 0 && c <= 0xFFFF);
        MRV_FUZZ_CHECK(mrv::UnicodeToCp1252(uint16_t(c)) == expected);
        mrv::AppendUtf8CodePoint(c, rebuilt);
    }
    MRV_FUZZ_CHECK(position == utf8.size());
    MRV_FUZZ_CHECK(rebuilt == utf8);

    // The reader over the raw bytes, which need not be UTF-8 at all.
    position = 0;
    while (position < size) {
        const size_t before = position;
        const uint32_t c = mrv::DecodeUtf8Char(data, position, size);
        MRV_FUZZ_CHECK(position > before && position <= size);
        MRV_FUZZ_CHECK(c <= 0xFFFF);
    }
    MRV_FUZZ_CHECK(mrv::DecodeUtf8Char(data, position, size) == 0 && position == size);

    const std::string raw(reinterpret_cast<const char*>(data), size);
    const std::string trimmed = mrv::TrimWhitespace(raw);
    MRV_FUZZ_CHECK(trimmed.size() <= raw.size() && raw.find(trimmed) != std::string::npos);
    return 0;
}
