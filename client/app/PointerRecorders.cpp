// Pointer presses and movement batches to the world server.
#include "client/app/PointerRecorders.h"

#include <cstring>
#include <type_traits>
#include <cmath>

#include "app/input/MouseCapture.h"

namespace mrv {

namespace {

constexpr int32_t kPressPacket = 22;
constexpr int32_t kListenerPressPacket = 93;
constexpr int32_t kListenerBatchPacket = 105;
constexpr int32_t kCaptureBatchPacket = 110;

uint16_t ClampToU16(float value)
{
    if (!(value >= 0.0f)) return 0;  // negative or not a number
    if (value >= 65535.0f) return 65535;
    return uint16_t(value);
}

// Milliseconds since the previous press, capped; the cap also when there was none.
uint32_t PressInterval(uint64_t time, uint64_t lastPressTime, uint32_t cap)
{
    if (lastPressTime == 0) return cap;
    // If time lies before the last press, the unsigned difference wraps to a huge number and the
    // cap is returned.
    const uint64_t dt = time - lastPressTime;
    return dt > cap ? cap : uint32_t(dt);
}

// Takes four bytes either way, y before x; a single -1 replaces the whole position by the marker.
void WriteAbsolute(OutgoingPacket& packet, int32_t x, int32_t y)
{
    if (x == -1 || y == -1) {
        packet.WriteU32(0x80000000u);
        return;
    }
    packet.WriteU16(uint16_t(y));
    packet.WriteU16(uint16_t(x));
}

}  // namespace

// The result runs from -1 to 65534. Not-a-number and anything below -1 become -1, and fractions
// are cut toward zero, so -0.5 gives 0.
int32_t ClampSampleCoordinate(float value)
{
    if (!(value >= -1.0f)) return -1;
    if (value >= 65535.0f) return 65534;
    return int32_t(value);
}

bool PointerRecorder::Queue(const std::shared_ptr<OutgoingPacket>& packet) const
{
    std::shared_ptr<ServerConnection> world = World();
    if (!world || !packet) return false;
    world->QueuePacket(packet);
    return true;
}

std::shared_ptr<OutgoingPacket> PointerRecorder::Create(const PacketDescriptor& descriptor) const
{
    std::shared_ptr<ServerConnection> world = World();
    if (!world) return nullptr;
    return OutgoingPacket::Create(descriptor, descriptor.m_size, world->OutCipher());
}

// Drains the waiting samples into one batch, each coded against the one written before it, then
// sends a waiting press, so the motion leading up to a press is queued ahead of it. The last
// position and time outlive the packet, so a new batch carries on from the previous one.
void PointerRecorder::FlushSamples()
{
    PointerSample sample;
    // NextSample takes the sample off its queue, so ShouldFlush has to be asked first or a sample
    // would be lost.
    if (ShouldFlush() && NextSample(sample)) {
        std::shared_ptr<OutgoingPacket> packet;
        size_t lengthPos = 0;
        int32_t remainderSum = 0;
        int32_t sampleCount = 0;
        const size_t limit = size_t(kBatchLimit - GetSampleExtraSize());
        bool more = true;
        while (more) {
            // Tested before a sample is written, so the last one may run past the limit. Dropping
            // a sample leaves the last position and time alone, so the next delta still starts
            // from the last one written.
            if (packet && packet->Buffer().position - lengthPos >= limit) {
                break;  // the sample in hand is dropped
            }
            const int32_t x = ClampSampleCoordinate(sample.x);
            const int32_t y = ClampSampleCoordinate(sample.y);
            // A repeated position is skipped without touching the last time, so the pause is
            // counted in the ticks of the next sample that moves.
            if (x == m_lastX && y == m_lastY) {
                more = NextSample(sample);
                continue;
            }
            if (!packet) {
                packet = Create(GetBatchDescriptor());
                if (!packet) {
                    break;  // no world connection: nothing to send the batch on
                }
                packet->BeginLength();
                // Read after BeginLength, so it marks the first of the two bytes reserved below,
                // which are filled in once the batch is complete.
                lengthPos = packet->Buffer().position;
                packet->WriteU8(0);
                packet->WriteU8(0);
                remainderSum = 0;
                sampleCount = 0;
            }
            int32_t dx = 0;
            int32_t dy = 0;
            uint64_t ticks = kFirstSampleTicks;
            if (m_lastSampleTime != 0) {
                dx = x - m_lastX;
                dy = y - m_lastY;
                // Time goes out in ticks of 20 ms and the rest is summed for the batch header: 53
                // ms gives 2 ticks and 13 over.
                const uint64_t dt = sample.time - m_lastSampleTime;
                ticks = dt / 20;
                remainderSum += int32_t(dt % 20);
                // The widest form holds 13 bits of ticks.
                if (ticks > kFirstSampleTicks) ticks = kFirstSampleTicks;
            }
            m_lastX = x;
            m_lastY = y;
            m_lastSampleTime = sample.time;
            // Picks the first form that fits; they take 2, 3, 5 and 6 bytes and are told apart by
            // the top bits 0, 100, 110 and 111. The offsets 32 and 128 make deltas non-negative: 2
            // ticks, dx 3 and dy -1 give (2 << 12) + (35 << 6) + 31 = 10463.
            if (ticks <= 7 && dx >= -32 && dx <= 31 && dy >= -32 && dy <= 31) {
                packet->WriteU16(uint16_t((ticks << 12) + uint32_t((dx + 32) << 6) + uint32_t(dy + 32)));
            } else if (ticks <= 31 && dx >= -128 && dx <= 127 && dy >= -128 && dy <= 127) {
                packet->WriteU8(uint8_t(ticks + 128));
                packet->WriteU8(uint8_t(dx + 128));
                packet->WriteU8(uint8_t(dy + 128));
            } else if (ticks <= 31) {
                packet->WriteU8(uint8_t(ticks + 192));
                WriteAbsolute(*packet, x, y);
            } else {
                packet->WriteU16(uint16_t(ticks | 0xE000u));
                WriteAbsolute(*packet, x, y);
            }
            WriteSampleExtra(*packet, sample);
            ++sampleCount;
            more = NextSample(sample);
        }
        if (packet) {
            packet->EndLength();
            uint8_t* bytes = packet->Buffer().Data();
            // A packet is created only when a sample is about to be written, so the count is at
            // least 1. The bytes hold the average remainder and what the division leaves: 13 and 8
            // sum to 21, stored for two samples as 10 and 1.
            bytes[lengthPos] = uint8_t(remainderSum / sampleCount);
            bytes[lengthPos + 1] = uint8_t(remainderSum % sampleCount);
            Queue(packet);
        }
    }
    SendPendingPress();
}

// Mouse capture ------------------------------------------------------------------------------

bool MouseCaptureRecorder::ShouldFlush()
{
    MouseEvent click;
    MouseCapture* capture = Capture();
    // A waiting press flushes at once; otherwise the last written sample must be older than
    // kIdleFlushMs.
    if (capture != nullptr && capture->PeekPress(click)) return true;
    return Now() - m_lastSampleTime > kIdleFlushMs;
}

void MouseCaptureRecorder::SendPendingPress()
{
    MouseCapture* capture = Capture();
    MouseEvent click;
    if (capture == nullptr || !capture->PeekPress(click)) return;
    std::shared_ptr<OutgoingPacket> packet = Create(ClientPacketTable[kPressPacket]);
    if (!packet) return;
    const uint64_t time = uint64_t(click.time);
    const uint32_t dt = PressInterval(time, m_lastPressTime, 32767);
    m_lastPressTime = time;
    const uint16_t y = ClampToU16(click.rawY);
    const uint16_t x = ClampToU16(click.rawX);
    packet->WriteU8(uint8_t(y));
    packet->WriteU8(uint8_t(y >> 8));
    packet->WriteU8(uint8_t(x));
    packet->WriteU8(uint8_t(x >> 8));
    // Adding 128 alters only the low byte, as the carry is cut off. The cap of 32767 keeps dt >> 8
    // within 7 bits and leaves the top bit to the button: 300 ms with a non-zero button gives 172
    // and 0x81.
    packet->WriteU8(uint8_t(dt + 128));
    packet->WriteU8(uint8_t((click.button != 0 ? 0x80u : 0u) | (dt >> 8)));
    Queue(packet);
}

const PacketDescriptor& MouseCaptureRecorder::GetBatchDescriptor() const { return ClientPacketTable[kCaptureBatchPacket]; }

bool MouseCaptureRecorder::NextSample(PointerSample& out)
{
    MouseCapture* capture = Capture();
    MouseEvent move;
    if (capture == nullptr || !capture->PeekMove(move)) return false;
    capture->PopMove();
    out = PointerSample{move.rawX, move.rawY, uint64_t(move.time), 0};
    return true;
}

// Listener rings -----------------------------------------------------------------------------

template <uint32_t N>
void ListenerPointerRecorder::Ring<N>::Append(const Entry& entry)
{
    static_assert(std::is_trivially_copyable_v<Entry>);
    uint64_t words[kWords] = {};
    std::memcpy(words, &entry, sizeof(Entry));
    // The index is loaded and stored in separate steps, so only one thread at a time may append.
    const uint32_t w = write.load(std::memory_order_relaxed);
    for (size_t i = 0; i < kWords; ++i) slots[w % N][i].store(words[i], std::memory_order_relaxed);
    // Released after the words, so a reader that sees the new index also sees the entry.
    write.store(w + 1, std::memory_order_release);
    // Holding N entries: the oldest goes.
    uint32_t oldest = w + 1 - N;
    // At most N - 1 entries stay: with N = 8, write going from 7 to 8 while read is 0 moves read
    // to 1. If a reader has just taken the oldest, the exchange fails and nothing is dropped.
    read.compare_exchange_strong(oldest, oldest + 1, std::memory_order_acq_rel, std::memory_order_acquire);
}

template <uint32_t N>
bool ListenerPointerRecorder::Ring<N>::Take(Entry& out)
{
    uint32_t r = read.load(std::memory_order_acquire);
    while (r != write.load(std::memory_order_acquire)) {
        // Copied before the entry is claimed, because the writer may reuse the slot afterwards. A
        // failed exchange reloads r for the next round.
        uint64_t words[kWords];
        for (size_t i = 0; i < kWords; ++i) words[i] = slots[r % N][i].load(std::memory_order_relaxed);
        // A writer that dropped this entry meanwhile moved the index on: the copy is discarded.
        if (read.compare_exchange_weak(r, r + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
            std::memcpy(&out, words, sizeof(Entry));
            return true;
        }
    }
    return false;
}

template <uint32_t N>
uint32_t ListenerPointerRecorder::Ring<N>::Count() const
{
    const uint32_t r = read.load(std::memory_order_acquire);
    const uint32_t w = write.load(std::memory_order_acquire);
    // Append moves write before read, so the difference can briefly reach N; it is cut to N - 1,
    // the most a ring keeps.
    const int32_t count = int32_t(w - r);
    return count <= 0 ? 0 : count >= int32_t(N) ? N - 1 : uint32_t(count);
}

ListenerPointerRecorder::ListenerPointerRecorder(PointerRecorderContext context, InputLayer* layer)
    : PointerRecorder(std::move(context)), m_layer(layer)
{
    m_pressListener = [this](const void* payload) {
        return payload != nullptr && OnPress(*static_cast<const PointerListenerEvent*>(payload));
    };
    m_moveListener = [this](const void* payload) {
        return payload != nullptr && OnMove(*static_cast<const PointerListenerEvent*>(payload));
    };
    if (m_layer != nullptr) {
        // The layer is given the addresses of members that capture this, so the recorder must stay
        // in place, and the layer must outlive it because the destructor removes them again.
        m_layer->extra20.Add(&m_pressListener);
        m_layer->extra21.Add(&m_moveListener);
    }
}

ListenerPointerRecorder::~ListenerPointerRecorder()
{
    if (m_layer != nullptr) {
        m_layer->extra21.Remove(&m_moveListener);
        m_layer->extra20.Remove(&m_pressListener);
    }
}

ListenerPointerRecorder::Entry ListenerPointerRecorder::EntryOf(const PointerListenerEvent& event, int32_t kind) const
{
    Entry entry;
    entry.kind = kind;
    entry.x = float(event.x);
    entry.y = float(event.y);
    entry.time = Now();
    entry.c = event.c;
    entry.d = event.d;
    return entry;
}

bool ListenerPointerRecorder::OnPress(const PointerListenerEvent& event)
{
    // Without a world connection the press is not recorded, so it cannot go out late.
    if (!World()) return false;
    m_presses.Append(EntryOf(event, 0));
    return true;
}

bool ListenerPointerRecorder::OnMove(const PointerListenerEvent& event)
{
    if (!World()) return false;
    m_moves.Append(EntryOf(event, -1));
    return true;
}

uint32_t ListenerPointerRecorder::PendingPresses() const { return m_presses.Count(); }

uint32_t ListenerPointerRecorder::PendingMoves() const { return m_moves.Count(); }

bool ListenerPointerRecorder::ShouldFlush()
{
    return m_presses.Count() != 0 || Now() - m_lastSampleTime > kIdleFlushMs;
}

void ListenerPointerRecorder::SendPendingPress()
{
    if (m_presses.Count() == 0) return;
    std::shared_ptr<OutgoingPacket> packet = Create(ClientPacketTable[kListenerPressPacket]);
    if (!packet) return;  // kept until a world connection can take it
    Entry press;
    // One press goes out per call; if more wait, the count stays above 0 and the next flush is due
    // at once.
    if (!m_presses.Take(press)) return;
    const uint32_t dt = PressInterval(press.time, m_lastPressTime, 65535);
    m_lastPressTime = press.time;
    packet->WriteU8(uint8_t(dt));
    packet->WriteU8(uint8_t(dt >> 8));
    packet->WriteU16(ClampToU16(press.x));
    packet->WriteU16(ClampToU16(press.y));
    // Twice c plus the low bit of d, taken from 128: c = 1 and d = 3 give 128 - 3 = 125.
    packet->WriteU8(uint8_t(128 - (2 * press.c + (press.d & 1))));
    Queue(packet);
}

const PacketDescriptor& ListenerPointerRecorder::GetBatchDescriptor() const
{
    return ClientPacketTable[kListenerBatchPacket];
}

bool ListenerPointerRecorder::NextSample(PointerSample& out)
{
    Entry move;
    if (!m_moves.Take(move)) return false;
    out = PointerSample{move.x, move.y, move.time, move.d};
    return true;
}

void ListenerPointerRecorder::WriteSampleExtra(OutgoingPacket& packet, const PointerSample& sample)
{
    // Adds one byte to each sample, which GetSampleExtraSize() must match, as FlushSamples takes
    // that size off the batch limit.
    packet.WriteU8(uint8_t(sample.d));
}

}  // namespace mrv
