// Ogg Vorbis streaming: a decoder thread per slot turns chunks of an Ogg stream into decoded-audio
// messages for the main thread, and the slot (VorbisDecodeJob) posts the chunks to it as tasks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "client/audio/MixerSample.h"
#include "core/container/Packet.h"
#include "core/thread/WorkerThread.h"

struct stb_vorbis;

namespace mrv {

// Task markers and result kinds.
constexpr uint8_t kBeginStreamTask = 0;
constexpr uint8_t kContinueStreamTask = 10;
constexpr uint8_t kProgressMessage = 2;
constexpr uint8_t kDecodedAudioMessage = 20;
// Posted as a begin-stream task is applied: what came before belongs to the earlier stream.
constexpr uint8_t kStreamFenceMessage = 0xFE;
constexpr size_t kDecodedAudioHeader = 16;

class VorbisWorker : public WorkerThread {
public:
    using ResultHandler = std::function<void(const std::shared_ptr<PacketT>&)>;

    VorbisWorker();
    ~VorbisWorker() override;

    // Worker thread: opens the decoder (begin-stream) or queues the chunk (continue-stream).
    void ProcessTask(const std::shared_ptr<PacketT>& task) override;
    // Worker thread, every 4 ms once a stream began: decodes and posts result messages.
    void OnTick(uint64_t nowNs, float seconds) override;
    void OnCallback(const std::shared_ptr<PacketT>& message) override { DeliverResult(message); }
    // Main thread: hands the message to the installed handler when it belongs to the handler's
    // stream, else drops it; a fence only counts.
    void DeliverResult(const std::shared_ptr<PacketT>& message);
    // The handler gets the messages that follow fence number stream (counted from 1).
    void SetResultHandler(ResultHandler handler, uint32_t stream = 0);

    // Where result messages go; the worker registry's queue by default (tests catch them here).
    void SetResultSink(std::function<void(std::shared_ptr<PacketT>)> sink) { m_sink = std::move(sink); }
    bool HasDecoder() const { return m_decoder != nullptr; }
    // Begin-stream tasks applied so far; any thread.
    int32_t StreamsBegun() const { return m_begun.load(std::memory_order_acquire); }
    size_t QueuedChunks() const { return m_chunks.size(); }

private:
    struct Chunk {
        std::shared_ptr<PacketT> packet;
        size_t position;
    };
    void Post(std::shared_ptr<PacketT> message);
    void PostProgress();
    void PostFence();
    void CloseDecoder();

    int32_t m_consumed = 0;
    std::mutex m_handlerMutex;
    ResultHandler m_handler;
    // Under the handler mutex: the handler's stream and the fences delivered so far.
    uint32_t m_handlerStream = 0;
    uint32_t m_fencesDelivered = 0;
    stb_vorbis* m_decoder = nullptr;
    uint32_t m_rate = 0;
    std::vector<Chunk> m_chunks;
    std::function<void(std::shared_ptr<PacketT>)> m_sink;
    std::atomic<int32_t> m_begun{0};
};

// One decoder slot of a mixer: its worker thread and the stream format.
class VorbisDecodeJob {
public:
    VorbisDecodeJob();
    virtual ~VorbisDecodeJob();
    VorbisDecodeJob(const VorbisDecodeJob&) = delete;
    VorbisDecodeJob& operator=(const VorbisDecodeJob&) = delete;

    virtual void BeginStream(const uint8_t* data, size_t offset, size_t length);
    virtual void ContinueStream(const uint8_t* data, size_t offset, size_t length);
    const SampleFormat* GetFormat() const { return m_format; }
    // The handler receives the messages of the next stream begun, none of an earlier one.
    void SetResultHandler(VorbisWorker::ResultHandler handler);

    // False when the worker thread did not start; such a slot is never lent.
    bool HasWorker() const { return m_worker != nullptr; }
    VorbisWorker* Worker() const { return m_worker.get(); }

private:
    // Whether a task went out.
    bool Post(uint8_t marker, const uint8_t* data, size_t offset, size_t length);

    std::shared_ptr<VorbisWorker> m_worker;
    const SampleFormat* m_format;
    // Begin-stream tasks posted, one fence each.
    std::atomic<uint32_t> m_streamsPosted{0};
};

// Registers "VorbisWorker" with the worker registry.
void RegisterVorbisWorker();

}  // namespace mrv
