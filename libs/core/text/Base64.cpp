// Base64 encoding and bounded decoding.
#include "core/text/Base64.h"

#include <array>

namespace mrv {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kAlternative[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789*-";

constexpr std::array<int32_t, 128> MakeReverse()
{
    std::array<int32_t, 128> r{};
    for (auto& v : r) {
        v = -1;
    }
    for (int i = 0; i < 64; ++i) {
        r[uint8_t(kStandard[i])] = i;
        r[uint8_t(kAlternative[i])] = i;
    }
    return r;
}

constexpr std::array<int32_t, 128> kReverse = MakeReverse();

// -1 for a character outside both alphabets (non-ASCII included).
inline int32_t ValueOf(char c)
{
    const uint8_t u = uint8_t(c);
    return u < 128 ? kReverse[u] : -1;
}

}  // namespace

void Base64::Encode(const uint8_t* bytes, size_t n, std::string& out, Alphabet alphabet)
{
    const char* a = alphabet == Alphabet::Alternative ? kAlternative : kStandard;
    const size_t want = out.size() + (4 * n + 4) / 3 + 4;
    if (out.capacity() < want) {
        out.reserve(want);
    }
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint8_t b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
        const char group[4] = {a[b0 >> 2], a[((b0 & 3) << 4) | (b1 >> 4)], a[((b1 & 15) << 2) | (b2 >> 6)],
                               a[b2 & 63]};
        out.append(group, 4);
    }
    if (n - i == 2) {
        const uint8_t b0 = bytes[i], b1 = bytes[i + 1];
        const char group[4] = {a[b0 >> 2], a[((b0 & 3) << 4) | (b1 >> 4)], a[(b1 & 15) << 2], '='};
        out.append(group, 4);
    } else if (n - i == 1) {
        const uint8_t b0 = bytes[i];
        const char group[4] = {a[b0 >> 2], a[(b0 & 3) << 4], '=', '='};
        out.append(group, 4);
    }
}

bool Base64::Decode(const char* text, size_t n, std::vector<uint8_t>& out)
{
    out.assign(n * 3 / 4, 0);
    size_t w = 0;
    // Every write below is checked against the result's size: a text whose length is one more
    // than a multiple of four would otherwise decode one byte past it.
    auto put = [&](uint32_t v) {
        if (w >= out.size()) {
            return false;
        }
        out[w++] = uint8_t(v);
        return true;
    };
    auto fail = [&]() {
        out.clear();
        return false;
    };
    for (size_t i = 0; i < n; i += 4) {
        const int32_t c0 = ValueOf(text[i]);
        const int32_t c1 = i + 1 < n ? ValueOf(text[i + 1]) : -1;
        const bool has2 = i + 2 < n;
        const bool has3 = i + 3 < n;
        const int32_t c2 = has2 ? ValueOf(text[i + 2]) : -1;
        const int32_t c3 = has3 ? ValueOf(text[i + 3]) : -1;
        // A byte needs two characters of the alphabet.
        if (c0 < 0 || c1 < 0) {
            return fail();
        }
        if ((has2 && c2 < 0 && text[i + 2] != '=') || (has3 && c3 < 0 && text[i + 3] != '=')) {
            return fail();
        }
        if (!put(uint32_t(c0 << 2) | uint32_t(c1 >> 4))) {
            return fail();
        }
        if (c2 < 0) {
            break;
        }
        if (!put(uint32_t(c1 << 4) | uint32_t(c2 >> 2))) {
            return fail();
        }
        if (c3 < 0) {
            break;
        }
        if (!put(uint32_t(c2 << 6) | uint32_t(c3))) {
            return fail();
        }
    }
    return true;
}

}  // namespace mrv
