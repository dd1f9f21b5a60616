// The codec's code table through the real archive store and content worker, from the loopback
// content server serving an archive 10 the content packer made with a "huffman" group.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client/assets/HuffmanCodec.h"
#include "client/config/tests/PackedArchives.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/content/ArchiveIndex.h"
#include "core/container/Packet.h"
#include "core/text/TextConvert.h"

namespace mrv {
namespace {

constexpr uint32_t kArchive = 10;

// Input and output pass through temporary files whose names carry the process id, so test
// processes running at once don't share them. Two calls inside one process reuse the same names,
// which works because each call removes its files before it returns.
std::string RunCoder(const std::string& arguments, const std::string& input = "")
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string in = (dir / ("huffman_in_" + std::to_string(::getpid()))).string();
    const std::string out = (dir / ("huffman_out_" + std::to_string(::getpid()))).string();
    // The unnamed stream is destroyed at the end of this statement, so the input is flushed and
    // closed before the command reads it.
    std::ofstream(in) << input;
    const std::string command = "python3 " MRV_HUFFMAN_CODER " " + arguments + " < " + in + " > " + out;
    const int rc = std::system(command.c_str());
    // A coder that exits with an error gives an empty string; callers must check the result, as
    // SetUp and the round-trip test do.
    std::string result = rc == 0 ? test::ReadFileString(out) : "";
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return result;
}

std::string Hex(const uint8_t* bytes, size_t count)
{
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < count; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

// The 256 code lengths of a Huffman code of random weights, as the test coder makes them.
std::string TableHex()
{
    // The trailing newline has to come off: the text goes into a JSON string, and SetUp checks its
    // exact length.
    std::string hex = RunCoder("lengths 7");
    while (!hex.empty() && hex.back() == '\n') hex.pop_back();
    return hex;
}

// Groups 0 and 7 carry other names and contents, so loading the right bytes depends on finding
// group 4 by name. The ids 10 and 4 recur in the hold keys and in the path of the packed file.
std::string CodecManifest(const std::string& tableHex)
{
    return R"({"archiveCount": 61, "archives": [{"id": 10, "flags": {"names": true}, "groups": [
        {"id": 0, "name": "main", "files": [{"text": "main group"}]},
        {"id": 4, "name": "huffman", "files": [{"hex": ")" + tableHex + R"("}]},
        {"id": 7, "name": "other", "files": [{"text": "not the table"}]}]}]})";
}

class HuffmanCodecTest : public ::testing::Test {
protected:
    // 256 lengths at two hex digits each make 512 characters. A fatal failure here keeps the test
    // body from running.
    void SetUp() override { tableHex = TableHex(); ASSERT_EQ(tableHex.size(), 512u); }
    // A failed ASSERT leaves only this function, so tests wrap the call in ASSERT_NO_FATAL_FAILURE
    // to stop as well.
    void Serve(const std::string& table, const std::vector<std::string>& options = {})
    {
        std::string log;
        root = test::PackManifest(CodecManifest(table), &log);
        ASSERT_FALSE(root.empty()) << log;
        ASSERT_TRUE(server.Start(options, root));
        harness = std::make_unique<test::StoreWithWorker>(server);
    }
    // Calls Load again on each poll until it answers something other than Pending. Statuses are
    // compared as pointers, so each one is a single shared object.
    const ArchiveStatus* LoadSettled(HuffmanCodec& codec)
    {
        const ArchiveStatus* status = nullptr;
        EXPECT_TRUE(harness->TickUntil([&] {
            status = codec.Load();
            return status != ArchiveStatus::Pending;
        }));
        return status;
    }
    void TearDown() override
    {
        // The store and worker go before the packed files they were serving from are deleted.
        harness.reset();
        if (!root.empty()) std::filesystem::remove_all(std::filesystem::path(root).parent_path());
    }
    // Takes the key of one reply for the server to hold, and checks that Load waits for exactly
    // that reply.
    void PendingUntilReleased(const std::string& held)
    {
        ASSERT_NO_FATAL_FAILURE(Serve(tableHex, {"--hold", held}));
        HuffmanCodec codec(harness->store.get(), Archive(), HuffmanCodec::kFileName);
        // Pending alone could mean the request has not gone out yet. Waiting for the server's log
        // entry as well makes sure the held reply is what Load is waiting for.
        ASSERT_TRUE(harness->TickUntil([&] {
            return codec.Load() == ArchiveStatus::Pending && server.Has("fault hold " + held);
        }));
        // Twenty more ticks show that Pending lasts while the reply is held, and that repeated
        // calls don't turn it into Missing.
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(codec.Load(), ArchiveStatus::Pending);
            harness->Tick();
        }
        EXPECT_FALSE(codec.IsLoaded());
        // The signal makes the server release the held reply.
        ASSERT_EQ(::kill(server.Pid(), SIGUSR1), 0);
        EXPECT_EQ(LoadSettled(codec), ArchiveStatus::Ready);
        EXPECT_EQ(codec.Lengths().size(), 256u);
    }
    // Valid only after Serve, which creates the harness.
    const ArchiveInfo* Archive() { return harness->archives->Get(kArchive); }

    std::string tableHex;
    std::string root;
    test::ContentServerProcess server;
    // Declared after the server it is built on, so it is destroyed first even without TearDown.
    std::unique_ptr<test::StoreWithWorker> harness;
};

TEST_F(HuffmanCodecTest, LoadsTheNamedFileOfArchiveTenOnALaterCallWhileItIsPending)
{
    ASSERT_NO_FATAL_FAILURE(Serve(tableHex));
    ASSERT_NE(Archive(), nullptr);
    HuffmanCodec codec(harness->store.get(), Archive(), HuffmanCodec::kFileName);
    EXPECT_EQ(codec.Name(), "huffman");
    EXPECT_EQ(codec.Load(), ArchiveStatus::Pending);
    EXPECT_FALSE(codec.IsLoaded());

    int pendingWithIndex = 0;
    const ArchiveStatus* status = nullptr;
    ASSERT_TRUE(harness->TickUntil([&] {
        // Sampled before Load, so a counted tick is one where the index was already there and Load
        // still had to wait for the file.
        const bool indexReady = harness->store->IsIndexReady(*Archive());
        status = codec.Load();
        if (status == ArchiveStatus::Pending && indexReady) ++pendingWithIndex;
        return status != ArchiveStatus::Pending;
    }));
    ASSERT_EQ(status, ArchiveStatus::Ready);
    EXPECT_GT(pendingWithIndex, 0) << "the file itself was on its way at least once";
    ASSERT_TRUE(codec.IsLoaded());

    // The path reads archive 10, group 4, file 0.
    const std::string expected = test::ReadFileString(root + "/files/10/4/0");
    ASSERT_EQ(expected.size(), 256u);
    const PacketT& table = *codec.Table();
    ASSERT_EQ(table.Size(), expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(table.Data()), table.Size()), expected);

    // Loaded once: a later call answers from what it holds.
    const PacketT* held = codec.Table().get();
    EXPECT_EQ(codec.Load(), ArchiveStatus::Ready);
    // The same pointer shows that the second call did not build a new table.
    EXPECT_EQ(codec.Table().get(), held);
}

TEST_F(HuffmanCodecTest, ANameWithoutAGroupOrNoStoreIsMissing)
{
    ASSERT_NO_FATAL_FAILURE(Serve(tableHex));
    HuffmanCodec absent(harness->store.get(), Archive(), "no such table");
    // A missing name can only be told once the index has arrived, so this one has to be polled;
    // without a store the answer comes on the first call.
    EXPECT_EQ(LoadSettled(absent), ArchiveStatus::Missing);
    EXPECT_FALSE(absent.IsLoaded());

    HuffmanCodec unattached(nullptr, nullptr, HuffmanCodec::kFileName);
    EXPECT_EQ(unattached.Load(), ArchiveStatus::Missing);
}


TEST_F(HuffmanCodecTest, TheTableGroupIsFoundByItsNameHash)
{
    // The value is what h = h * 31 + c gives over the seven letters in 32 bits: "h" is 104, "hu"
    // is 104 * 31 + 117 = 3341, and so on.
    EXPECT_EQ(NameHash(HuffmanCodec::kFileName), int32_t(0x4AFC73AD));
}

TEST_F(HuffmanCodecTest, LoadIsPendingWhileTheIndexIsHeldBackAndReadyAfterTheRelease)
{
    PendingUntilReleased("255/10");
}

TEST_F(HuffmanCodecTest, LoadIsPendingWhileTheTableIsHeldBackAndReadyAfterTheRelease)
{
    PendingUntilReleased("10/4");
}

TEST_F(HuffmanCodecTest, ACodeLengthAboveThirtyTwoIsMissing)
{
    std::string bad = tableHex;
    // Two hex digits per symbol put symbol 10 at offset 20, and hex 21 is 33, one above the limit.
    bad.replace(20, 2, "21");  // symbol 10: length 33
    ASSERT_NO_FATAL_FAILURE(Serve(bad));
    HuffmanCodec codec(harness->store.get(), Archive(), HuffmanCodec::kFileName);
    EXPECT_EQ(LoadSettled(codec), ArchiveStatus::Missing);
    EXPECT_FALSE(codec.IsLoaded());
    // The rejection is final: a later call doesn't go back to Pending.
    EXPECT_EQ(codec.Load(), ArchiveStatus::Missing);
}

TEST_F(HuffmanCodecTest, RandomTextsRoundTripAndMatchTheIndependentCoderByteForByte)
{
    ASSERT_NO_FATAL_FAILURE(Serve(tableHex));
    HuffmanCodec codec(harness->store.get(), Archive(), HuffmanCodec::kFileName);
    ASSERT_EQ(LoadSettled(codec), ArchiveStatus::Ready);

    // Every code-page byte the UTF-8 side can carry: no 0, none of the five undefined ones.
    std::vector<uint8_t> alphabet;
    for (int b = 1; b < 256; ++b) {
        if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) alphabet.push_back(uint8_t(b));
    }
    // The fixed seed and plain remainders, without a library distribution, give the same texts on
    // every run.
    std::mt19937 rng(90);
    std::vector<std::string> texts;
    std::string input;
    for (int i = 0; i < 1000; ++i) {
        // Sizes run from 0 to 300, so they span both prefix forms, which change at 128.
        std::vector<uint8_t> bytes(rng() % 301);
        for (uint8_t& b : bytes) b = alphabet[rng() % alphabet.size()];
        std::string utf8;
        DecodeCp1252ToUtf8(bytes.data(), bytes.size(), utf8);
        texts.push_back(utf8);
        // One line per text, an empty one for an empty text, lets a single coder run handle all of
        // them.
        input += Hex(bytes.data(), bytes.size()) + "\n";
    }
    const std::string expected = RunCoder("encode " + tableHex, input);
    ASSERT_FALSE(expected.empty());

    // An offset into the coder's output, not a line number.
    size_t line = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        PacketT packet(4000);
        const size_t written = codec.Encode(packet, texts[i]);
        // Even an empty text writes its prefix byte, so 0 can only mean failure.
        ASSERT_GT(written, 0u);
        ASSERT_EQ(packet.position, written);
        const size_t end = expected.find('\n', line);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(Hex(packet.Data(), written), expected.substr(line, end - line)) << "text " << i;
        line = end + 1;

        packet.position = 0;
        std::string decoded;
        ASSERT_TRUE(codec.Decode(decoded, packet)) << "text " << i;
        EXPECT_EQ(decoded, texts[i]);
        // Decode must stop exactly where Encode did, or the next field of a packet would be
        // misread.
        EXPECT_EQ(packet.position, written);
    }
}

// Without a store: the tables built straight from code lengths.
HuffmanCodec Built(const std::vector<uint8_t>& lengths)
{
    HuffmanCodec codec(nullptr, nullptr, HuffmanCodec::kFileName);
    EXPECT_TRUE(codec.Build(lengths.data(), lengths.size()));
    return codec;
}

// Writing moves the position to the end, so it is set back for the reader.
PacketT PacketOf(const std::vector<uint8_t>& bytes)
{
    PacketT packet(bytes.size());
    if (!bytes.empty()) packet.WriteBytes(bytes.data(), bytes.size());
    packet.position = 0;
    return packet;
}

TEST(HuffmanCodecTables, LengthsOneTwoTwoGiveTheirCodesTreeAndStream)
{
    HuffmanCodec codec = Built({1, 2, 2});
    // Codes are left-aligned in 32 bits: 0, 10 and 11 become 0, 0x80000000 and 0xC0000000.
    EXPECT_EQ(codec.Codes(), (std::vector<uint32_t>{0, 0x80000000u, 0xC0000000u}));
    // On a 0 bit the walk goes to the next entry, on a 1 bit to the index stored in the current
    // one; a negative entry is the complement of a symbol. Bits 10 go from entry 0 to 2, then to
    // 3, which holds ~1.
    EXPECT_EQ(codec.Tree(), (std::vector<int32_t>{2, ~0, 4, ~1, ~2}));

    PacketT packet(8);
    // The explicit length keeps the leading zero byte. Symbols 0, 2, 1 give bits 0 11 10, padded
    // to 01110000, hex 70, after the count 03.
    EXPECT_EQ(codec.EncodeBytes(packet, std::string("\x00\x02\x01", 3)), 2u);
    EXPECT_EQ(Hex(packet.Data(), 2), "0370");

    // Count 3 ends inside the stream byte: the next field starts at the following byte. The
    // 0 byte the code page drops leaves "\x02\x01".
    PacketT in = PacketOf({0x03, 0x70, 0xAB});
    std::string text;
    ASSERT_TRUE(codec.Decode(text, in));
    EXPECT_EQ(text, "\x02\x01");
    EXPECT_EQ(in.position, 2u);
    EXPECT_EQ(in.ReadU8(), 0xAB);
}

TEST(HuffmanCodecTables, PrefixesCodePageAndEmptyMessages)
{
    // All lengths 8: symbol i gets code i, so the stream is the code-page bytes themselves.
    HuffmanCodec codec = Built(std::vector<uint8_t>(256, 8));
    struct Case { size_t count; std::string prefix; };
    // Counts below 128 take one byte. Larger ones take two, high byte first, with the top bit set:
    // 300 is 0x012C, sent as 812c.
    for (const Case& c : {Case{0, "00"}, Case{127, "7f"}, Case{128, "8080"}, Case{300, "812c"}}) {
        PacketT packet(400);
        const std::string text(c.count, 'a');
        ASSERT_EQ(codec.Encode(packet, text), c.prefix.size() / 2 + c.count) << c.count;
        EXPECT_EQ(Hex(packet.Data(), c.prefix.size() / 2), c.prefix);
        packet.position = 0;
        // The old content shows that Decode replaces the string, even with an empty message.
        std::string decoded = "old";
        ASSERT_TRUE(codec.Decode(decoded, packet));
        EXPECT_EQ(decoded, text);
        EXPECT_EQ(packet.position, c.prefix.size() / 2 + c.count);
    }

    PacketT packet(8);
    // The count is of code-page bytes, 2 here, not of the six UTF-8 bytes. The euro sign is 80 in
    // the code page; the other character has no place there and becomes a question mark, 3f.
    ASSERT_EQ(codec.Encode(packet, "\xE2\x82\xAC\xE4\xB8\xAD"), 3u);  // euro sign, a CJK character
    EXPECT_EQ(Hex(packet.Data(), 3), "02803f");

}

TEST(HuffmanCodecTables, FailuresWriteAndReadNothing)
{
    HuffmanCodec none(nullptr, nullptr, HuffmanCodec::kFileName);
    PacketT packet(16);
    EXPECT_EQ(none.Encode(packet, "abc"), 0u);
    std::string text = "kept";
    PacketT in = PacketOf({0x01, 0x00});
    EXPECT_FALSE(none.Decode(text, in));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(in.position, 0u);

    // Lengths above 32, no code at all, or over-full.
    for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{1, 33}, std::vector<uint8_t>{0, 0},
                                            std::vector<uint8_t>{}, std::vector<uint8_t>{1, 1, 1, 2},
                                            std::vector<uint8_t>{1, 3, 1}}) {
        HuffmanCodec codec(nullptr, nullptr, HuffmanCodec::kFileName);
        // Over-full means the code shares add up to more than 1: lengths 1, 3, 1 take 1/2 + 1/8 +
        // 1/2. A sum below 1 is accepted, as lengths 1, 2 show further down.
        EXPECT_FALSE(codec.Build(bad.data(), bad.size()));
        EXPECT_FALSE(codec.IsLoaded());
    }

    HuffmanCodec codec = Built(std::vector<uint8_t>(256, 8));
    // No room for prefix and stream: nothing written.
    PacketT small(4);
    // Three bytes are left, while "abc" needs one for the prefix and three for the stream.
    small.position = 1;
    EXPECT_EQ(codec.Encode(small, "abc"), 0u);
    EXPECT_EQ(small.position, 1u);
    EXPECT_EQ(Hex(small.Data(), 4), "00000000");
    // 32768 bytes have no prefix.
    PacketT big(40000);
    EXPECT_EQ(codec.Encode(big, std::string(32768, 'a')), 0u);
    EXPECT_EQ(big.position, 0u);
    // 32767 is the largest count that fits beside the marker bit: 2 prefix bytes plus 32767 stream
    // bytes.
    EXPECT_EQ(codec.Encode(big, std::string(32767, 'a')), 32769u);

    // A stream or prefix that ends early.
    for (const std::vector<uint8_t>& cut : {std::vector<uint8_t>{0x03, 0x61, 0x62}, std::vector<uint8_t>{0x80},
                                            std::vector<uint8_t>{}}) {
        // The first case promises three symbols and holds two; the second has only the first half
        // of a two-byte prefix.
        PacketT p = PacketOf(cut);
        std::string t = "kept";
        EXPECT_FALSE(codec.Decode(t, p));
        EXPECT_EQ(t, "kept");
        EXPECT_EQ(p.position, 0u);
    }

    // Codes 0 and 10 only: the bits 11 leave the tree.
    HuffmanCodec partial = Built({1, 2});
    // The count is 2 and C0 starts with the bits 11, so the very first symbol already fails; the
    // prefix that was read is given back too.
    PacketT off = PacketOf({0x02, 0xC0});
    std::string t = "kept";
    EXPECT_FALSE(partial.Decode(t, off));
    EXPECT_EQ(t, "kept");
    EXPECT_EQ(off.position, 0u);
}

}  // namespace
}  // namespace mrv
