// Per-thread random sources seeded from the seed file, with the device as fall-back.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "core/random/RandomSource.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

TEST(RandomSource, SeedsFromFourWordsOfTheSeedFile)
{
    const uint32_t words[4] = {0x01020304u, 0xA0B0C0D0u, 7u, 0xFFFFFFFFu};
    const std::string path = test::WriteTempFile(std::string(reinterpret_cast<const char*>(words), sizeof(words)));
    RandomFile* file = new RandomFile(path.c_str());
    ASSERT_EQ(RandomFile::Get(), file);

    IsaacRandom expected;
    expected.Seed(words);
    uint32_t first[3] = {};
    uint64_t wide = 0;
    bool seededLazily = false;
    std::thread t([&] {
        RandomSource& source = GetThreadRandom();
        seededLazily = !source.HasGenerator();
        first[0] = source.NextInt();
        first[1] = GetRandomInt();
        wide = source.NextInt64();
        first[2] = source.NextInt();
        // The first draw took 16 bytes; later draws read nothing more.
    });
    t.join();
    EXPECT_TRUE(seededLazily);
    EXPECT_EQ(first[0], expected.Next());
    EXPECT_EQ(first[1], expected.Next());
    const uint64_t high = expected.Next();
    EXPECT_EQ(wide, (high << 32) | expected.Next());  // first draw in the upper half
    EXPECT_EQ(first[2], expected.Next());

    // The file is used up: another thread seeds from the device and still draws.
    uint32_t a = 0, b = 0;
    std::thread u([&] {
        a = GetRandomInt();
        b = GetRandomInt();
    });
    u.join();
    IsaacRandom fromFileAgain;
    fromFileAgain.Seed(words);
    EXPECT_NE(a, fromFileAgain.Next());
    EXPECT_NE(a, b);

    // A replacement takes over as the process-wide file.
    RandomFile* next = new RandomFile("/nonexistent/random");
    EXPECT_EQ(RandomFile::Get(), next);
    uint32_t c = 0;
    std::thread v([&] { c = GetRandomInt(); });
    v.join();
    EXPECT_NE(c, a);
    delete next;
    EXPECT_EQ(RandomFile::Get(), nullptr);
    ::unlink(path.c_str());
}

TEST(RandomSource, DrawingWithoutSeedFileIsAClearFatalError)
{
    ASSERT_EQ(RandomFile::Get(), nullptr);
    EXPECT_DEATH(
        {
            std::thread t([] { GetRandomInt(); });
            t.join();
        },
        "RandomFile missing");
}

TEST(RandomSource, EnsureCreatedUsesTheSystemFile)
{
    RandomFile* file = RandomFile::EnsureCreated();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(RandomFile::EnsureCreated(), file);
    uint32_t words[8];
    for (uint32_t& w : words) w = file->NextWord();
    int distinct = 0;
    for (int i = 1; i < 8; ++i) distinct += words[i] != words[0];
    EXPECT_GT(distinct, 5);
    delete file;
}

}  // namespace
}  // namespace mrv
