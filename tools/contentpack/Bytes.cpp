/*
 * Appends big-endian integers to growing buffers, parses hexadecimal text, generates repeatable
 * filler and moves whole files to and from disk. The writers add at the end of the buffer, so the
 * order of calls is the layout of the output. Malformed hex, an oversized smart value or a failed
 * file access ends in a PackError.
 */
#include "Bytes.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace mrv::contentpack {

// Keeps the low 8 bits without a range check; callers use this to write a wider number byte by
// byte.
void PutU8(Bytes& out, uint32_t value)
{
    out.push_back(uint8_t(value));
}

void PutU32(Bytes& out, uint32_t value)
{
    out.push_back(uint8_t(value >> 24));
    out.push_back(uint8_t(value >> 16));
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

// The top bit of the first byte tells a reader the width: 0x1234 gives 12 34, while 0x8000 gives
// 80 00 80 00.
void PutSmart(Bytes& out, uint32_t value)
{
    if (value < 0x8000) {
        out.push_back(uint8_t(value >> 8));
        out.push_back(uint8_t(value));
        return;
    }
    if (value >= 0x80000000u) {
        throw PackError("value " + std::to_string(value) + " does not fit a smart value (below 2^31)");
    }
    PutU32(out, value | 0x80000000u);
}

void Append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

Bytes FromHex(const std::string& text)
{
    Bytes out;
    // The pending first digit of a byte, or -1 between bytes. For "4A" it holds 4 until the A
    // completes 0x4A.
    int high = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (high >= 0) {
                throw PackError("hex text splits a byte at whitespace");
            }
            continue;
        }
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            throw PackError(std::string("bad hex digit '") + c + "'");
        }
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(uint8_t(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0) {
        throw PackError("hex text has an odd number of digits");
    }
    return out;
}

uint64_t SeededBytes::Next()
{
    m_state += 0x9E3779B97F4A7C15ull;
    uint64_t z = m_state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Unused bytes of the last word are dropped, so two calls of Take(3) use two words and differ from
// one Take(6).
Bytes SeededBytes::Take(size_t count)
{
    Bytes out;
    out.reserve(count);
    while (out.size() < count) {
        uint64_t word = Next();
        for (int i = 0; i < 8 && out.size() < count; ++i) {
            out.push_back(uint8_t(word >> (8 * i)));
        }
    }
    return out;
}

Bytes ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw PackError("cannot open " + path);
    }
    Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw PackError("cannot read " + path);
    }
    return out;
}

void WriteFileBytes(const std::string& path, const Bytes& bytes, bool makeFolders)
{
    if (makeFolders) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so the check below also catches a write that fails only at that
    // point.
    out.close();
    if (!out) {
        throw PackError("cannot write " + path);
    }
}

}  // namespace mrv::contentpack
