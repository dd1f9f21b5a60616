// The two recorders that report the player's pointer activity to the world server: a press
// goes at once as a small fixed-size packet; movement is sent in batches of delta-encoded
// samples. One reads the game's mouse capture, the other keeps rings of its own, filled by two
// listeners on the application's input listener sets 20 and 21.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/input/InputLayer.h"
#include "client/protocol/OutgoingPacket.h"
#include "client/protocol/ServerConnection.h"

namespace mrv {

class ClientApp;
class PacketDispatcher;

// One movement sample handed to the batch writer.
struct PointerSample {
    float x = 0;
    float y = 0;
    uint64_t time = 0;
    int32_t d = 0;
};

// The payload raised on listener sets 20 (presses) and 21 (moves): two coordinates, then c and d.
struct PointerListenerEvent {
    int32_t x = 0;
    int32_t y = 0;
    int32_t c = 0;
    int32_t d = 0;
};

// What the recorders need of the application: the world connection while its socket is
// connected, and the global clock in milliseconds.
struct PointerRecorderContext {
    std::function<std::shared_ptr<ServerConnection>()> worldConnection;
    std::function<uint64_t()> clock;
};

class PointerRecorder {
public:
    static constexpr uint64_t kIdleFlushMs = 2000;
    // A batch stops before its payload reaches this, less the extra bytes per sample.
    static constexpr int32_t kBatchLimit = 246;
    static constexpr uint32_t kFirstSampleTicks = 8191;

    explicit PointerRecorder(PointerRecorderContext context) : m_context(std::move(context)) {}
    virtual ~PointerRecorder() = default;
    PointerRecorder(const PointerRecorder&) = delete;
    PointerRecorder& operator=(const PointerRecorder&) = delete;

    // A press waits, or more than 2000 ms passed since the last movement sample sent.
    virtual bool ShouldFlush() = 0;
    virtual void SendPendingPress() = 0;
    virtual const PacketDescriptor& GetBatchDescriptor() const = 0;
    virtual int32_t GetSampleExtraSize() const = 0;
    // The next movement sample, taken from its ring; false when the ring is empty.
    virtual bool NextSample(PointerSample& out) = 0;
    virtual void WriteSampleExtra(OutgoingPacket& packet, const PointerSample& sample) = 0;

    // Sends the waiting movement as one batch (when a flush is due), then the waiting press.
    void FlushSamples();

    int32_t LastX() const { return m_lastX; }
    int32_t LastY() const { return m_lastY; }
    uint64_t LastSampleTime() const { return m_lastSampleTime; }
    uint64_t LastPressTime() const { return m_lastPressTime; }

protected:
    uint64_t Now() const { return m_context.clock ? m_context.clock() : 0; }
    std::shared_ptr<ServerConnection> World() const
    {
        return m_context.worldConnection ? m_context.worldConnection() : nullptr;
    }
    // Queues packet on the world connection; false (nothing sent) without one.
    bool Queue(const std::shared_ptr<OutgoingPacket>& packet) const;
    // Creates a packet of descriptor with the world connection's cipher; null without one.
    std::shared_ptr<OutgoingPacket> Create(const PacketDescriptor& descriptor) const;

    PointerRecorderContext m_context;
    int32_t m_lastX = 0;
    int32_t m_lastY = 0;
    uint64_t m_lastSampleTime = 0;
    uint64_t m_lastPressTime = 0;
};

// Pointer coordinate to the sample range: truncated, 65535 and above give 65534, below -1
// (or not a number) -1.
int32_t ClampSampleCoordinate(float value);

class MouseCapture;

// Over the game's mouse capture: its click ring is only peeked (the tick advances it), its
// movement ring is consumed.
class MouseCaptureRecorder final : public PointerRecorder {
public:
    // capture: the game's mouse capture, looked up on each use (null before the game client).
    MouseCaptureRecorder(PointerRecorderContext context, std::function<MouseCapture*()> capture)
        : PointerRecorder(std::move(context)), m_capture(std::move(capture))
    {
    }

    bool ShouldFlush() override;
    // Packet 22 from the current click.
    void SendPendingPress() override;
    const PacketDescriptor& GetBatchDescriptor() const override;
    int32_t GetSampleExtraSize() const override { return 0; }
    bool NextSample(PointerSample& out) override;
    void WriteSampleExtra(OutgoingPacket&, const PointerSample&) override {}

private:
    MouseCapture* Capture() const { return m_capture ? m_capture() : nullptr; }

    std::function<MouseCapture*()> m_capture;
};

// Rings of its own, written by its two listeners on whatever thread raises sets 20 and 21 and
// read on the main thread; each ring's indices are published with release and read with acquire.
class ListenerPointerRecorder final : public PointerRecorder {
public:
    static constexpr uint32_t kPressSlots = 10;
    static constexpr uint32_t kMoveSlots = 200;

    struct Entry {
        int32_t kind = 0;
        float x = 0;
        float y = 0;
        uint64_t time = 0;
        int32_t count = 1;
        int32_t c = 0;
        int32_t d = 0;
    };

    // Subscribes the press listener to layer's set 20 and the move listener to set 21 (layer
    // may be null: nothing subscribed).
    ListenerPointerRecorder(PointerRecorderContext context, InputLayer* layer);
    // Unsubscribes the move listener, then the press listener.
    ~ListenerPointerRecorder() override;

    bool ShouldFlush() override;
    // Packet 93 from the oldest press, which leaves the ring.
    void SendPendingPress() override;
    const PacketDescriptor& GetBatchDescriptor() const override;
    int32_t GetSampleExtraSize() const override { return 1; }
    bool NextSample(PointerSample& out) override;
    void WriteSampleExtra(OutgoingPacket& packet, const PointerSample& sample) override;

    // The listeners: record the event and answer true while the world socket is connected;
    // false and nothing recorded otherwise.
    bool OnPress(const PointerListenerEvent& event);
    bool OnMove(const PointerListenerEvent& event);

    uint32_t PendingPresses() const;
    uint32_t PendingMoves() const;

private:
    // One writer thread, one reader thread. The indices count up without wrapping back to the
    // slot count (the slot is the index modulo N), so an index taken again only after 2^32
    // entries. A full ring drops its oldest entry, which the writer does by advancing the read
    // index with a compare-exchange; a reader whose copy raced the writer finds the index moved
    // and discards the copy. Slots are copied through relaxed atomic words, so a racing copy is
    // a stale value, never undefined behaviour.
    template <uint32_t N>
    struct Ring {
        static constexpr size_t kWords = (sizeof(Entry) + sizeof(uint64_t) - 1) / sizeof(uint64_t);
        std::atomic<uint64_t> slots[N][kWords] = {};
        std::atomic<uint32_t> write{0};
        std::atomic<uint32_t> read{0};

        void Append(const Entry& entry);
        bool Take(Entry& out);
        uint32_t Count() const;
    };

    // The event as an entry of this kind, stamped now.
    Entry EntryOf(const PointerListenerEvent& event, int32_t kind) const;

    InputLayer* m_layer;
    PayloadListeners::Callback m_pressListener;
    PayloadListeners::Callback m_moveListener;
    Ring<kPressSlots> m_presses;
    Ring<kMoveSlots> m_moves;
};

}  // namespace mrv
