// Base64 decoding of arbitrary text. What decodes must have the documented length, and its
// bytes must come back from an encode and a second decode.
#include <cstdint>
#include <string>
#include <vector>

#include "core/text/Base64.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    std::vector<uint8_t> out = {1, 2, 3};
    if (!mrv::Base64::Decode(text, size, out)) {
        MRV_FUZZ_CHECK(out.empty());
        return 0;
    }
    MRV_FUZZ_CHECK(out.size() == size * 3 / 4);

    for (const auto alphabet : {mrv::Base64::Alphabet::Standard, mrv::Base64::Alphabet::Alternative}) {
        std::string encoded = "x";
        mrv::Base64::Encode(out.data(), out.size(), encoded, alphabet);
        MRV_FUZZ_CHECK(encoded.size() == 1 + (out.size() + 2) / 3 * 4);
        std::vector<uint8_t> back;
        MRV_FUZZ_CHECK(mrv::Base64::Decode(encoded.substr(1), back));
        // Padding may leave zero bytes after the original ones.
        MRV_FUZZ_CHECK(back.size() >= out.size());
        for (size_t i = 0; i < back.size(); ++i) {
            MRV_FUZZ_CHECK(back[i] == (i < out.size() ? out[i] : 0));
        }
    }
    return 0;
}
