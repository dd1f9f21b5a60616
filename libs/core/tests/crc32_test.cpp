// CRC-32 step against zlib's crc32, an independent implementation.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "core/hash/Crc32.h"

namespace mrv {
namespace {

// Checks the CRC-32 step, which takes a running register and returns the finished, complemented
// value, against zlib. Since the result is complemented, a caller continues over a further buffer
// by passing the complement of the last result; zlib instead takes the last result as it is. The
// later tests run both the default path and the table-only path over many lengths, alignments,
// cuts and starting registers. Their data comes from generators with fixed seeds, so a failure
// repeats.
TEST(Crc32Update, CheckValueAndEmptyInput)
{
    EXPECT_EQ(Crc32Update("123456789", 9, 0xFFFFFFFFu), 0xCBF43926u);
    EXPECT_EQ(Crc32Update(nullptr, 0, 0xFFFFFFFFu), 0u);
    // With no input the register comes back complemented, which shows the final inversion by
    // itself.
    EXPECT_EQ(Crc32Update(nullptr, 0, 0x12345678u), ~0x12345678u);
}

TEST(Crc32Update, MatchesZlibAndContinuesAcrossBuffers)
{
    std::mt19937 random(99);
    for (size_t size : {1u, 3u, 64u, 1000u, 65537u}) {
        std::vector<uint8_t> data(size);
        for (uint8_t& b : data) {
            b = static_cast<uint8_t>(random());
        }
        const uint32_t reference = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(size)));
        EXPECT_EQ(Crc32Update(data.data(), size, 0xFFFFFFFFu), reference) << size;
        // A size of 1 gives a split of 0, so an empty first buffer is covered too.
        const size_t split = size / 3;
        const uint32_t head = Crc32Update(data.data(), split, 0xFFFFFFFFu);
        // Complementing undoes the final inversion: an empty head returns 0, and ~0 is 0xFFFFFFFF,
        // the starting register.
        EXPECT_EQ(Crc32Update(data.data() + split, size - split, ~head), reference) << size;
    }
    EXPECT_EQ(Crc32Table()[1], 0x77073096u);
}

// Both paths (the one this CPU takes and the table-only one) against zlib.
struct Crc32Path {
    const char* name;
    uint32_t (*update)(const void*, size_t, uint32_t);
};
const Crc32Path kCrc32Paths[] = {{"Crc32Update", &Crc32Update}, {"Crc32UpdateTables", &Crc32UpdateTables}};

std::vector<uint8_t> RandomBuffer(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> data(size);
    for (uint8_t& b : data) {
        b = static_cast<uint8_t>(random());
    }
    return data;
}

// Previous is a finished CRC, not a register; 0 starts a new one.
uint32_t Zlib(const uint8_t* data, size_t size, uint32_t previous = 0)
{
    return static_cast<uint32_t>(crc32(previous, data, static_cast<uInt>(size)));
}

TEST(Crc32Update, EveryLengthUpTo4096AtEveryAlignmentMatchesZlib)
{
    constexpr size_t kMaxLength = 4096;
    constexpr size_t kAlignments = 64;
    // The longest read starts at offset 63 and covers 4096 bytes, which ends at 4159 of the 4160
    // available.
    const std::vector<uint8_t> data = RandomBuffer(kMaxLength + kAlignments, 4096);
    for (const Crc32Path& path : kCrc32Paths) {
        size_t mismatches = 0;
        // 64 consecutive start offsets cover each remainder modulo 64 wherever the vector's memory
        // begins.
        for (size_t offset = 0; offset < kAlignments; ++offset) {
            const uint8_t* start = data.data() + offset;
            for (size_t length = 0; length <= kMaxLength; ++length) {
                // The count goes up only when the values differ, and just the first five
                // differences are printed. The check after the loops still fails for any number of
                // them.
                if (path.update(start, length, 0xFFFFFFFFu) != Zlib(start, length) && ++mismatches <= 5) {
                    ADD_FAILURE() << path.name << " offset " << offset << " length " << length;
                }
            }
        }
        EXPECT_EQ(mismatches, 0u) << path.name;
    }
}

TEST(Crc32Update, ContinuedOverSplitBuffersMatchesZlib)
{
    const std::vector<uint8_t> data = RandomBuffer(70000, 7);
    // Whole lengths short and long enough for every path, each cut at every point (long ones
    // at a stride) into a head and the rest, and the rest cut again in two.
    for (const Crc32Path& path : kCrc32Paths) {
        for (size_t length : {1u, 15u, 16u, 17u, 63u, 64u, 65u, 127u, 200u, 1021u, 4096u, 70000u}) {
            const uint32_t reference = Zlib(data.data(), length);
            // At 70000 bytes a stride of 97 leaves 722 cuts to try instead of 70001.
            const size_t stride = length > 2000 ? 97 : 1;
            for (size_t split = 0; split <= length; split += stride) {
                const uint32_t head = path.update(data.data(), split, 0xFFFFFFFFu);
                ASSERT_EQ(head, Zlib(data.data(), split)) << path.name << " " << length << "/" << split;
                // Length 17 cut at 5 gives middle 11, so the pieces are 5, 6 and 6 bytes long.
                const size_t middle = split + (length - split) / 2;
                const uint32_t mid = path.update(data.data() + split, middle - split, ~head);
                ASSERT_EQ(mid, Zlib(data.data() + split, middle - split, head)) << path.name << " " << split;
                ASSERT_EQ(path.update(data.data() + middle, length - middle, ~mid), reference)
                    << path.name << " " << length << "/" << split;
            }
        }
    }
}

TEST(Crc32Update, RegistersFromZlibContinuationsAgree)
{
    // Arbitrary starting registers through the folding path: zlib's crc32(previous, ...)
    // starts from ~previous.
    const std::vector<uint8_t> data = RandomBuffer(1000, 11);
    std::mt19937 random(5);
    for (int i = 0; i < 200; ++i) {
        const uint32_t previous = static_cast<uint32_t>(random());
        // Lengths run from 64 to 963, which stays within the 1000 bytes of data.
        const size_t length = 64 + static_cast<size_t>(random()) % 900;
        for (const Crc32Path& path : kCrc32Paths) {
            EXPECT_EQ(path.update(data.data(), length, ~previous), Zlib(data.data(), length, previous))
                << path.name << " " << length;
        }
    }
}

}  // namespace
}  // namespace mrv
