// The dispatcher's read loop over 64 MiB of ciphered server packets of every kind held in
// memory (handlers skip their payloads), beside a plain memcpy of the same bytes through a
// buffer the size of the connection's inbound buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/DispatcherTestSupport.h"

namespace {

// Builds one ciphered packet stream in memory, then times two ways of going through it. The decode
// benchmark replaces the real handlers with Skip and lets the dispatcher read packets until it
// stops, then checks that it used every byte and counted every packet. The memcpy benchmark moves
// the same bytes in chunks and so gives the rate to compare against. Both share the stream from
// TheStream, and the writer and the connection must start their ciphers from matching keys.
constexpr size_t kStreamBytes = size_t(64) << 20;
constexpr uint32_t kSeed[4] = {1, 2, 3, 4};

// Server packets framed as the server sends them: ciphered opcode bytes, length, payload.
struct Stream {
    std::vector<uint8_t> bytes;
    size_t packets = 0;

    Stream()
    {
        mrv::IsaacRandom cipher;
        // Each word is the session seed plus 50, giving 51, 52, 53 and 54. This has to match the
        // inbound cipher that InstallSessionCiphers sets up from kSeed, or the opcodes decode
        // wrongly.
        const uint32_t key[4] = {kSeed[0] + 50, kSeed[1] + 50, kSeed[2] + 50, kSeed[3] + 50};
        cipher.Seed(key);
        std::mt19937 random(7);
        // The last packet may run past 64 MiB, so the slack avoids a reallocation of the whole
        // buffer at the end.
        bytes.reserve(kStreamBytes + 70000);
        while (bytes.size() < kStreamBytes) {
            const mrv::ServerPacketDescriptor& d = mrv::ServerPacketTable[random() % mrv::ServerPacketTable.size()];
            const int32_t op = d.m_opcode;
            if (op >= 128) {
                // Opcodes from 128 up take two bytes, each with its own cipher value. Opcode 300
                // gives 128 + 1 = 129 and then 44 before the cipher is added, and the sums wrap at
                // 256. Only opcode bytes are ciphered; length and payload go out plain.
                bytes.push_back(uint8_t(128 + (op >> 8) + cipher.Next()));
                bytes.push_back(uint8_t((op & 0xFF) + cipher.Next()));
            } else {
                bytes.push_back(uint8_t(op + cipher.Next()));
            }
            size_t length = size_t(d.m_size);
            // The two variable sizes are markers rather than lengths, so length is replaced here
            // before the payload loop uses it. Zero is a possible length for both.
            if (d.m_size == mrv::VarByte) {
                length = random() % 256;
                bytes.push_back(uint8_t(length));
            } else if (d.m_size == mrv::VarShort) {
                length = random() % 2000;
                // High byte first: a length of 1500 is written as 5, 220.
                bytes.push_back(uint8_t(length >> 8));
                bytes.push_back(uint8_t(length));
            }
            for (size_t i = 0; i < length; ++i) bytes.push_back(uint8_t(random()));
            ++packets;
        }
    }
};

const Stream& TheStream()
{
    static const Stream stream;
    return stream;
}

const mrv::PacketHandlerResult& Skip(mrv::PacketT& in, int length, mrv::IsaacRandom*)
{
    in.Skip(size_t(length));
    return mrv::PacketHandlerResult::Handled;
}

void BM_CipheredDecodeLoop(benchmark::State& state)
{
    const Stream& stream = TheStream();
    mrv::test::RecordingDispatcherHost host;
    mrv::PacketDispatcher dispatcher(host);
    for (mrv::ServerPacketDescriptor& row : mrv::ServerPacketTable) {
        // This changes the process-wide table. Rows without a handler group keep what they had.
        if (row.m_group != mrv::HandlerGroup::NoHandler) row.m_handler = Skip;
    }
    mrv::ServerConnection connection;
    size_t delivered = 0;
    for (auto _ : state) {
        // The cipher moves on with every opcode, so each pass must restart it to match the start
        // of the stream.
        connection.InstallSessionCiphers(kSeed);
        mrv::InboundBytes in{stream.bytes.data(), stream.bytes.size(), 0};
        delivered = 0;
        while (dispatcher.ReadPacket(connection, in)) ++delivered;
        // A wrong opcode or length would leave bytes over or change the count, so a broken decode
        // is reported as an error instead of a speed.
        if (in.position != in.size || delivered != stream.packets) state.SkipWithError("stream misread");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.bytes.size()));
    state.counters["packets"] = double(delivered);
}
BENCHMARK(BM_CipheredDecodeLoop)->Unit(benchmark::kMillisecond);

void BM_PlainMemcpy(benchmark::State& state)
{
    const Stream& stream = TheStream();
    std::vector<uint8_t> buffer(mrv::ServerConnection::kInboundCapacity);
    for (auto _ : state) {
        for (size_t at = 0; at < stream.bytes.size(); at += buffer.size()) {
            // The final chunk is shorter when the stream is not a multiple of the buffer size.
            const size_t n = std::min(buffer.size(), stream.bytes.size() - at);
            std::memcpy(buffer.data(), stream.bytes.data() + at, n);
            benchmark::DoNotOptimize(buffer.data());
            // Makes the compiler treat the copied bytes as read, so no copy can be removed.
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.bytes.size()));
}
BENCHMARK(BM_PlainMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
