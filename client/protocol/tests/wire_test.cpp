// Client packets on the wire, checked by the loopback game server's own decoding: plain bytes,
// texts, and ciphered sessions in both directions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "GameServerProcess.h"
#include "client/protocol/ServerConnection.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

using test::GameServerProcess;

// Each test gets its own scripted loopback server and a connection to it, and compares the
// server's log or byte stream with values worked out by hand.
class WireTest : public ::testing::Test {
protected:
    void Start(const std::string& script)
    {
        ASSERT_TRUE(server_.Start(script));
        connection_.Connect("127.0.0.1", server_.WorldPort());
        ASSERT_TRUE(connection_.IsConnected());
        connection_.ClearSendQueue();
    }

    // Flushes until the queue is empty (the socket's send buffer takes 10,240 bytes a flush).
    void FlushAll()
    {
        // One flush may send only part of the queue. The bound turns a queue that stops draining
        // into a failed check below instead of an endless loop.
        for (int i = 0; i < 10000 && connection_.QueuedPackets() > 0; ++i) {
            ASSERT_TRUE(connection_.FlushSendQueue());
        }
        ASSERT_EQ(connection_.QueuedPackets(), 0u);
    }

    GameServerProcess server_;
    ServerConnection connection_;
};

TEST_F(WireTest, PlainPacketsAndTextsAsTheServerSeesThem)
{
    Start("");
    std::string expected;
    auto queue = [&](const std::shared_ptr<OutgoingPacket>& p, const std::string& hex) {
        connection_.QueuePacket(p);
        expected += hex;
    };
    queue(OutgoingPacket::Create(KeepAlivePacket, KeepAlivePacket.m_size, nullptr), "60");
    // A null cipher leaves the opcode plain: 06, then the 32-bit value high byte first, 12 34 56
    // 78.
    auto word = OutgoingPacket::Create(ClientPacketTable[6], ClientPacketTable[6].m_size, nullptr);
    word->WriteU32(0x12345678);
    queue(word, "0612345678");
    // After opcode 02 comes a length byte that counts the text and its closing zero. U+00E9
    // becomes E9 and U+20AC becomes 80, so the length is 3. U+0100 has no one-byte form here and
    // becomes 3F, a question mark. An empty text still sends its zero, length 1.
    const struct {
        const char* utf8;
        const char* hex;
    } texts[] = {{"\xC3\xA9\xE2\x82\xAC", "0203E98000"}, {"\xC4\x80", "02023F00"}, {"", "020100"}};
    for (const auto& t : texts) {
        auto p = OutgoingPacket::Create(ClientPacketTable[2], ClientPacketTable[2].m_size, nullptr);
        p->BeginLength();
        p->WriteText(t.utf8);
        p->EndLength();
        queue(p, t.hex);
    }
    auto longText = OutgoingPacket::Create(ClientPacketTable[1], ClientPacketTable[1].m_size, nullptr);
    ASSERT_EQ(longText->Size(), VarShort);
    longText->BeginLength();
    longText->WriteText(std::string(20000, 'a'));
    longText->EndLength();
    // The 20,000 letters are cut to 9,996. With the closing zero that is 9,997, or 0x270D, and
    // opcode and length bring the packet to 10,000 bytes.
    std::string longHex = "01270D";
    for (int i = 0; i < 9996; ++i) longHex += "61";
    queue(longText, longHex + "00");
    FlushAll();
    EXPECT_TRUE(server_.WaitForLog(
        [&](const auto& lines) { return GameServerProcess::RawHex(lines, "world").size() >= expected.size(); }));
    EXPECT_EQ(GameServerProcess::RawHex(server_.LogLines(), "world"), expected);
}

TEST_F(WireTest, SixHundredCipheredPacketsArriveWithTheirTrueOpcodes)
{
    Start("seed 1 2 3 4\nexpect 600\n");
    ASSERT_TRUE(server_.WaitForLine("world seed 1 2 3 4"));
    const uint32_t key[4] = {1, 2, 3, 4};
    connection_.InstallSessionCiphers(key);
    // Fixed, empty, VarByte and VarShort kinds, past the first block of 256 outputs.
    const int32_t opcodes[] = {96, 6, 2, 1, 99, 0, 125, 13, 45, 14};
    std::vector<std::string> expected;
    for (int i = 0; i < 600; ++i) {
        const PacketDescriptor& d = ClientPacketTable[size_t(opcodes[i % 10])];
        // All packets draw on the one outgoing cipher, whose outputs are used in sequence, so they
        // are queued in the order they are created.
        auto p = OutgoingPacket::Create(d, d.m_size, connection_.OutCipher());
        std::vector<uint8_t> payload;
        if (d.m_size >= 0) {
            for (int b = 0; b < d.m_size; ++b) payload.push_back(uint8_t(i + b));
        } else {
            // The extra 300 makes a VarShort length need both its bytes. Packet 3 has opcode 1 and
            // carries 303 bytes of 03; packet 2 has opcode 2 and carries two bytes of 02.
            payload.assign(size_t(i % 40) + (d.m_size == VarShort ? 300 : 0), uint8_t(i));
            p->BeginLength();
        }
        p->WriteBytes(payload.data(), payload.size());
        if (d.m_size < 0) p->EndLength();
        connection_.QueuePacket(p);
        expected.push_back("world recv " + std::to_string(d.m_opcode) + " " + std::to_string(payload.size()) +
                           (payload.empty() ? "" : " " + test::Hex(payload.data(), payload.size(), true)));
        if (i % 50 == 49) FlushAll();
    }
    FlushAll();
    std::vector<std::string> received;
    EXPECT_TRUE(server_.WaitForLog([&](const auto& lines) {
        // The predicate may run several times, so the list starts afresh. Lines starting with
        // "world bad" count too, which makes a decoding error show up in the comparison.
        received.clear();
        for (const std::string& l : lines) {
            if (l.rfind("world recv ", 0) == 0 || l.rfind("world bad", 0) == 0) received.push_back(l);
        }
        return received.size() >= expected.size();
    }));
    ASSERT_EQ(received.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(received[i], expected[i]) << "packet " << i;
}

TEST_F(WireTest, ScriptedServerPacketsComeBackThroughTheReceiveCipher)
{
    std::string blob32;
    for (int i = 0; i < 32; ++i) blob32 += "A5";
    struct Sent {
        int32_t opcode;
        std::string hex;
    };
    std::vector<Sent> sent = {{5, "0102030405060708"}, {150, "AABB"}, {1, "00"},  {0, "CAFE"},
                              {191, ""},               {126, blob32},  {194, "01"}, {17, ""}};
    std::string script = "seed 1 2 3 4\n";
    for (const Sent& s : sent) script += "packet " + std::to_string(s.opcode) + " " + s.hex + "\n";
    Start(script);
    const uint32_t key[4] = {1, 2, 3, 4};
    connection_.InstallSessionCiphers(key);
    IsaacRandom* in = connection_.InCipher();
    // Opcode 17 is the last scripted packet, so by this line the server has sent them all.
    ASSERT_TRUE(server_.WaitForLine("world sent 17 0"));

    std::vector<uint8_t> stream;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    size_t want = 0;
    for (const Sent& s : sent) {
        int32_t size = ServerPacketTable[size_t(s.opcode)].m_size;
        // Opcodes from 128 up take two bytes on the wire; then come zero, one or two length bytes
        // and the payload, at two hex digits a byte.
        want += (s.opcode >= 128 ? 2 : 1) + (size == VarByte ? 1 : size == VarShort ? 2 : 0) + s.hex.size() / 2;
    }
    while (stream.size() < want && std::chrono::steady_clock::now() < deadline) {
        const uint64_t n = connection_.GetAvailableBytes();
        if (n == 0) {
            usleep(1000);
            continue;
        }
        PacketT& inbound = connection_.ReadInbound(n);
        // A position of zero is taken to mean that all n bytes were read; otherwise the position
        // is the count.
        const size_t got = inbound.position == 0 ? size_t(n) : size_t(inbound.position);
        stream.insert(stream.end(), inbound.Data(), inbound.Data() + got);
    }
    ASSERT_EQ(stream.size(), want);

    size_t at = 0;
    for (const Sent& s : sent) {
        SCOPED_TRACE(s.opcode);
        // Only opcode bytes are ciphered, one cipher output each, subtracted modulo 256. Taking an
        // output for a length or payload byte would put every later opcode out of step.
        const uint32_t p = uint8_t(stream[at++] - in->Next());
        int32_t opcode = int32_t(p);
        // For opcode 150 the first byte deciphers to 128 and the second to 150: (128 - 128) * 256
        // + 150.
        if (p >= 128) opcode = int32_t((p - 128) * 256 + uint8_t(stream[at++] - in->Next()));
        ASSERT_EQ(opcode, s.opcode);
        int32_t length = ServerPacketTable[size_t(opcode)].m_size;
        if (length == VarByte) {
            length = stream[at++];
        } else if (length == VarShort) {
            length = stream[at] << 8 | stream[at + 1];
            at += 2;
        }
        ASSERT_EQ(test::Hex(stream.data() + at, size_t(length), true), s.hex);
        at += size_t(length);
    }
}

}  // namespace
}  // namespace mrv
