// Container decoding against streams made by python3's zlib, bz2 and lzma and by liblzma's own
// encoder, and a table of damaged containers, each decoded from a buffer that ends at an
// unreadable page.
#include <gtest/gtest.h>

#include <lzma.h>

#include <string>

#include "client/content/Container.h"
#include "client/content/ContentTypes.h"
#include "client/content/tests/ContentTestSupport.h"

namespace mrv {
namespace {

using test::Bytes;

// Builds containers from known payloads, damages some of them, and checks that decoding gives back
// the exact bytes or fails with an empty output. This script runs once per suite and writes four
// payloads, each raw and in three compressed forms, into the scratch folder the tests read. Its
// fixed random seed and zero gzip time keep the payloads the same on every run. The second source
// is an encoder here for LZMA without an end marker, which the script does not make. Both decoding
// tests go through one helper that guards the input and dirties the output first.
constexpr const char* kFixtures = R"PY(
import bz2, gzip, lzma, random, sys
out = sys.argv[1]
r = random.Random(17)
words = [bytes(r.choice(b'abcdefghij') for _ in range(r.randint(1, 9))) for _ in range(300)]
text = b' '.join(r.choice(words) for _ in range(60000))
noise = bytes(r.getrandbits(8) for _ in range(5000))
payloads = {'empty': b'', 'hello': b'hello, content', 'text': text, 'noise': noise}
lzma1 = {'id': lzma.FILTER_LZMA1, 'preset': 6, 'dict_size': 1 << 20}
props = lzma._encode_filter_properties(lzma1)
for name, data in payloads.items():
    open('%s/%s.raw' % (out, name), 'wb').write(data)
    open('%s/%s.gz' % (out, name), 'wb').write(gzip.compress(data, mtime=0))
    open('%s/%s.bz2' % (out, name), 'wb').write(bz2.compress(data))
    open('%s/%s.lzma' % (out, name), 'wb').write(props + lzma.compress(data, format=lzma.FORMAT_RAW, filters=[lzma1]))
)PY";

// Raw LZMA1 without end marker, as the content packer writes it: liblzma's LZMA1EXT encoder
// told the size.
Bytes EncodeLzmaWithoutMarker(const Bytes& data)
{
    lzma_options_lzma options;
    // lzma_lzma_preset returns true on failure, hence the inverted check.
    EXPECT_FALSE(lzma_lzma_preset(&options, 6));
    options.dict_size = 1 << 20;
    // With no flag allowing an end marker, the encoder relies on the 64-bit size split over the
    // next two fields, so that size must equal the input's length.
    options.ext_flags = 0;
    options.ext_size_low = uint32_t(data.size());
    options.ext_size_high = 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_raw_encoder(&s, filters), LZMA_OK);
    // lzma_code is called once, so the buffer must hold the whole stream. Noise does not shrink
    // and empty input still produces bytes; the extra half and the 1024 cover both.
    Bytes out(data.size() + data.size() / 2 + 1024);
    s.next_in = data.data();
    s.avail_in = data.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    EXPECT_EQ(lzma_code(&s, LZMA_FINISH), LZMA_STREAM_END);
    out.resize(s.total_out);
    lzma_end(&s);
    // The properties: lc/lp/pb byte and the little-endian dictionary size.
    Bytes props{uint8_t((options.pb * 5 + options.lp) * 9 + options.lc)};
    // Low byte first: a dictionary of 1 << 20 becomes 00 00 10 00, giving five property bytes in
    // all before the stream.
    for (int i = 0; i < 4; ++i) {
        props.push_back(uint8_t(options.dict_size >> (8 * i)));
    }
    props.insert(props.end(), out.begin(), out.end());
    return props;
}

class ContainerTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = test::MakeScratchDir();
        // Starts as a failure, so a script that never reports a status cannot pass for a good run.
        int status = -1;
        test::RunPython(s_dir, kFixtures, s_dir, &status);
        ASSERT_EQ(status, 0);
    }
    static Bytes Fixture(const std::string& name) { return test::ReadFileBytes(s_dir + "/" + name); }

    // Decodes from a guarded buffer into an output that held bytes before.
    static Bytes Decode(const Bytes& container, int32_t& failed)
    {
        // A read even one byte past the container faults here instead of passing unnoticed.
        test::GuardedBuffer buffer(container);
        // Seven old bytes and a position of 3 show that decoding replaces the content and rewinds,
        // on failure as well as on success.
        PacketT out(7);
        out.position = 3;
        // Neither 0 nor 1, so the callers' checks prove that the decoder wrote the result itself.
        failed = -1;
        DecodeContainer(out, buffer.Data(), buffer.Size(), failed);
        EXPECT_EQ(out.position, 0u);
        return test::ToBytes(out);
    }

    static std::string s_dir;
};

std::string ContainerTest::s_dir;

TEST_F(ContainerTest, EveryKindGivesTheOriginalBytes)
{
    for (const char* name : {"empty", "hello", "text", "noise"}) {
        const Bytes raw = Fixture(std::string(name) + ".raw");
        const uint32_t u = uint32_t(raw.size());
        // Kind 0 has no U field, so its size argument is 0; the compressed kinds carry the raw
        // length as U.
        const struct {
            const char* what;
            Bytes container;
        } cases[] = {
            {"none", test::MakeContainer(0, raw, 0)},
            {"bzip2", test::MakeContainer(1, Fixture(std::string(name) + ".bz2"), u)},
            {"gzip", test::MakeContainer(2, Fixture(std::string(name) + ".gz"), u)},
            {"lzma with end marker", test::MakeContainer(3, Fixture(std::string(name) + ".lzma"), u)},
            {"lzma without end marker", test::MakeContainer(3, EncodeLzmaWithoutMarker(raw), u)},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.what);
            int32_t failed = -1;
            EXPECT_EQ(Decode(c.container, failed), raw);
            EXPECT_EQ(failed, 0);
            // Bytes after the payload (a response's trailer) are not read.
            Bytes trailed = c.container;
            // L still counts only the payload, so it alone tells the decoder where to stop.
            trailed.push_back(0xEE);
            trailed.push_back(0xFF);
            EXPECT_EQ(Decode(trailed, failed), raw);
            EXPECT_EQ(failed, 0);
            // The packet form reads the same bytes.
            PacketT out;
            DecodeContainer(out, test::ToPacket(c.container), failed);
            EXPECT_EQ(failed, 0);
            EXPECT_EQ(test::ToBytes(out), raw);
        }
    }
}

TEST_F(ContainerTest, DamagedContainersFailEmptyWithoutReadingPastTheBuffer)
{
    const Bytes raw = Fixture("text.raw");
    const uint32_t u = uint32_t(raw.size());
    const Bytes gz = Fixture("text.gz");
    const Bytes bz = Fixture("text.bz2");
    const Bytes lz = EncodeLzmaWithoutMarker(raw);
    const Bytes lzMarker = Fixture("text.lzma");

    Bytes badMagic = test::MakeContainer(2, gz, u);
    // The payload starts at index 9, after the kind byte, four bytes of L and four of U, so
    // indexes 9 and 10 are the two gzip magic bytes.
    badMagic[9] = 0x1E;
    Bytes badMagic2 = test::MakeContainer(2, gz, u);
    badMagic2[10] = 0x8C;
    Bytes gap = gz;
    // The last 8 bytes are the gzip trailer. It stays intact and L covers the gap, so only
    // noticing that the deflate data ends too early can reject this one.
    gap.insert(gap.end() - 8, {0, 0, 0});
    Bytes cutL = test::MakeContainer(2, gz, u);
    // L keeps its old value and now claims one byte more than is present.
    cutL.pop_back();
    Bytes cutNone = test::MakeContainer(0, raw, 0);
    cutNone.pop_back();
    Bytes badProps = test::MakeContainer(3, lz, u);
    // The largest valid property byte is (4 * 5 + 4) * 9 + 8 = 224, so 225 is the first invalid
    // one.
    badProps[9] = 225;
    Bytes kind4 = test::MakeContainer(2, gz, u);
    kind4[0] = 4;
    Bytes kind255 = test::MakeContainer(0, raw, 0);
    kind255[0] = 255;
    Bytes flipped = test::MakeContainer(1, bz, u);
    // The middle of the file lies in the compressed data, which bzip2 covers with its own
    // checksums.
    flipped[flipped.size() / 2] ^= 0x55;
    Bytes lzFlipped = test::MakeContainer(3, lz, u);
    // Index 200 is past the 9 header and 5 property bytes, so the flip hits the stream itself. Raw
    // LZMA carries no checksum; the damage has to show in the decoding.
    lzFlipped[200] ^= 0x55;

    // U is tried one below and one above the true length, since the output must match it exactly.
    // The 17-byte gzip is one short of its 10-byte header plus 8-byte trailer.
    const struct {
        const char* what;
        Bytes container;
    } cases[] = {
        {"gzip magic byte 1", badMagic},
        {"gzip magic byte 2", badMagic2},
        {"bytes between the deflate data and the trailer", test::MakeContainer(2, gap, u)},
        {"gzip inflating to U - 1", test::MakeContainer(2, gz, u - 1)},
        {"gzip inflating to U + 1", test::MakeContainer(2, gz, u + 1)},
        {"gzip shorter than header and trailer", test::MakeContainer(2, Bytes(gz.begin(), gz.begin() + 17), u)},
        {"kind 4", kind4},
        {"kind 255", kind255},
        {"L beyond the bytes present", cutL},
        {"L beyond the bytes present, kind 0", cutNone},
        {"U past the size cap", test::MakeContainer(2, gz, uint32_t(kMaxContentBytes + 1))},
        {"U of 4 GiB", test::MakeContainer(1, bz, 0xFFFFFFFFu)},
        {"header cut", Bytes{0, 0, 0, 0}},
        {"header cut before U", Bytes{2, 0, 0, 0, 0, 0, 0}},
        {"nothing", Bytes{}},
        {"bzip2 short of U", test::MakeContainer(1, bz, u + 1)},
        {"bzip2 past U", test::MakeContainer(1, bz, u - 1)},
        {"bzip2 damaged", flipped},
        {"bzip2 cut", test::MakeContainer(1, Bytes(bz.begin(), bz.end() - 10), u)},
        {"lzma short of U", test::MakeContainer(3, lz, u + 1)},
        {"lzma with marker short of U", test::MakeContainer(3, lzMarker, u + 1)},
        {"lzma past U", test::MakeContainer(3, lz, u - 1)},
        {"lzma with marker past U", test::MakeContainer(3, lzMarker, u - 1)},
        {"lzma cut", test::MakeContainer(3, Bytes(lz.begin(), lz.end() - 20), u)},
        {"lzma damaged", lzFlipped},
        {"lzma properties above 224", badProps},
        {"lzma without properties", test::MakeContainer(3, Bytes{0x5D, 0, 0}, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t failed = -1;
        EXPECT_TRUE(Decode(c.container, failed).empty());
        EXPECT_EQ(failed, 1);
    }
}

TEST_F(ContainerTest, ContainerSizeCountsHeaderAndPayload)
{
    const Bytes gz = Fixture("hello.gz");
    // 14 is the length of "hello, content".
    const Bytes c2 = test::MakeContainer(2, gz, 14);
    EXPECT_EQ(ContainerSize(c2.data(), c2.size()), c2.size());
    const Bytes c0 = test::MakeContainer(0, Bytes{1, 2, 3}, 0);
    // One kind byte, four of L and three of payload make 8. With one byte missing the answer is 0,
    // not a partial size.
    EXPECT_EQ(ContainerSize(c0.data(), c0.size() + 0), 8u);
    EXPECT_EQ(ContainerSize(c0.data(), c0.size() - 1), 0u);
    // Eight bytes end inside U, one short of the nine-byte header of a compressed kind.
    EXPECT_EQ(ContainerSize(c2.data(), 8), 0u);
}

}  // namespace
}  // namespace mrv
