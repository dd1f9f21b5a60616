// A player update packet with 255 in-view players that each take a one-tile step and 1,792 idle
// players outside view (one skip count), decoded by the player decoder (the packet alternates
// east and west so the players stay in place), beside a plain loop that reads the same bit
// fields from the same bytes into a scratch array. vs_peer: the decoder's time over the loop's.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "bench/peer_ratio.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/EntityBlockReader.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/tests/UnreadEntityBlocks.h"

namespace {

using namespace mrv;

constexpr int32_t kInView = 255;
constexpr int32_t kOutside = PlayerUpdateDecoder::kSlots - 1 - kInView;

class Bits {
public:
    void Put(uint32_t value, int width)
    {
        for (int i = width - 1; i >= 0; --i, ++m_bit) {
            if (m_bit / 8 >= m_bytes.size()) m_bytes.push_back(0);
            if ((value >> i) & 1) m_bytes[m_bit / 8] |= uint8_t(0x80 >> (m_bit % 8));
        }
    }
    void Align() { m_bit = (m_bit + 7) / 8 * 8; }
    PacketT Packet() const
    {
        PacketT p(m_bytes.size());
        p.WriteBytes(m_bytes.data(), m_bytes.size());
        p.position = 0;
        return p;
    }

private:
    std::vector<uint8_t> m_bytes;
    uint64_t m_bit = 0;
};

void Skip(Bits& bits, uint32_t count)
{
    bits.Put(0, 1);
    bits.Put(3, 2);
    bits.Put(count, 11);
}

// Pass 1 (or 2): every in-view player steps by direction; pass 3: one skip count.
PacketT Steps(bool secondPass, uint32_t direction)
{
    Bits bits;
    for (int pass = 0; pass < 4; ++pass) {
        if (pass == (secondPass ? 1 : 0)) {
            for (int32_t i = 0; i < kInView; ++i) {
                bits.Put(1, 1);
                bits.Put(0, 1);
                bits.Put(1, 2);
                bits.Put(direction, 3);
                bits.Put(0, 1);
            }
        } else if (pass == 2) {
            Skip(bits, kOutside - 1);
        }
        bits.Align();
    }
    return bits.Packet();
}

// The same fields read one by one, most significant bit first, into scratch.
int32_t PlainRead(const PacketT& packet, std::array<uint8_t, 4 * kInView + 3>& scratch)
{
    const uint8_t* data = packet.Data();
    uint64_t bit = 0;
    auto read = [&](int width) {
        uint32_t v = 0;
        for (int i = 0; i < width; ++i, ++bit) v = v << 1 | ((data[bit >> 3] >> (7 - (bit & 7))) & 1u);
        return v;
    };
    size_t n = 0;
    for (int32_t i = 0; i < kInView; ++i) {
        scratch[n++] = uint8_t(read(1) << 1 | read(1));
        scratch[n++] = uint8_t(read(2));
        scratch[n++] = uint8_t(read(3));
        scratch[n++] = uint8_t(read(1));
    }
    bit = (bit + 7) / 8 * 8;
    scratch[n++] = uint8_t(read(1));
    scratch[n++] = uint8_t(read(2));
    const uint32_t count = read(11);
    scratch[n++] = uint8_t(count);
    return int32_t(count);
}

void BM_PlayerUpdate(benchmark::State& state)
{
    SceneNodeRegistry::Create();
    {
        PlayerUpdateDecoder decoder;
        decoder.SetLocalIndex(1);
        // World entry: 2 to 255 in pass 4 (speed code 1), the rest in pass 3.
        Bits entry;
        entry.Put(0, 2);
        entry.Put(3200, 14);
        entry.Put(3200, 14);
        for (int32_t index = 2; index < PlayerUpdateDecoder::kSlots; ++index) {
            entry.Put(index <= kInView ? 1 : 0, 2);
            entry.Put(0, 2);
            entry.Put(50, 8);
            entry.Put(50, 8);
        }
        PacketT block = entry.Packet();
        decoder.ReadLocalPlayerStart(block);
        test::UnreadEntityBlocks reader;
        EntityBlockTimes times;
        // Bring 2 to 255 into view, each on its own tile of square (50, 50).
        Bits enter;
        Skip(enter, 0);
        enter.Align();
        enter.Align();
        Skip(enter, kOutside - 1);
        enter.Align();
        for (int32_t index = 2; index <= kInView; ++index) {
            enter.Put(1, 1);
            enter.Put(0, 2);
            enter.Put(0, 1);
            enter.Put(uint32_t(index % 64), 6);
            enter.Put(uint32_t(index / 64), 6);
            enter.Put(0, 1);
        }
        PacketT in = enter.Packet();
        decoder.ReadPlayerUpdate(in, int32_t(in.Size()), reader, times);
        // Every in-view player was skipped or entered: this packet reads them in pass 2, after
        // which they are in pass 1.
        PacketT warm = Steps(true, 4);
        decoder.ReadPlayerUpdate(warm, int32_t(warm.Size()), reader, times);
        if (decoder.InViewIndexes().Size() != size_t(kInView)) state.SkipWithError("the players did not come into view");

        PacketT west = Steps(false, 3);
        PacketT east = Steps(false, 4);
        std::array<uint8_t, 4 * kInView + 3> scratch{};
        bool flip = false;
        bench::RunBesidePeer(
            state, 20,
            [&] {
                PacketT& packet = flip ? east : west;
                flip = !flip;
                packet.position = 0;
                benchmark::DoNotOptimize(decoder.ReadPlayerUpdate(packet, int32_t(packet.Size()), reader, times));
            },
            [&] {
                benchmark::DoNotOptimize(PlainRead(flip ? east : west, scratch));
                benchmark::ClobberMemory();
            });
    }
    SceneNodeRegistry::Destroy();
}
BENCHMARK(BM_PlayerUpdate)->UseManualTime()->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
