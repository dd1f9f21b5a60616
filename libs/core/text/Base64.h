// Base64 with the standard alphabet and the alternative one ('*' and '-' for 62 and 63) that
// the client error report uses. Decoding accepts both alphabets at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mrv {

class Base64 {
public:
    enum class Alphabet { Standard, Alternative };

    // Appends the encoding of count bytes to out, padded with '='.
    static void Encode(const uint8_t* bytes, size_t count, std::string& out, Alphabet alphabet = Alphabet::Standard);

    // Decodes text into out (replaced). out has length * 3 / 4 bytes (what the last group
    // decodes to may end earlier; the rest stays zero). False, with out emptied, when the
    // text is not base64: a group that starts with a character outside the alphabet, a
    // group of a single character, or a character outside the alphabet other than '='.
    static bool Decode(const char* text, size_t length, std::vector<uint8_t>& out);
    static bool Decode(const std::string& text, std::vector<uint8_t>& out)
    {
        return Decode(text.data(), text.size(), out);
    }
};

}  // namespace mrv
