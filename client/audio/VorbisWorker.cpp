/*
 * Decodes a pushed Ogg Vorbis stream on a worker thread and returns interleaved float samples as
 * packets. A slot copies stream bytes into marked tasks; ProcessTask opens the decoder or queues
 * the chunk, and OnTick works the queue down and posts the results. Bytes used up gather in
 * m_consumed until an audio or progress message carries the count away and resets it. A fence
 * posted at each stream start lets DeliverResult, by counting fences, tell which stream a message
 * belongs to, so a begin task must come before its continue tasks.
 */
#include "client/audio/VorbisWorker.h"

// The library's declarations only: the decoder itself is Debian's libstb.
#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "client/audio/PacketPool.h"
#include "core/thread/WorkerRegistry.h"

namespace mrv {

namespace {

// Big-endian whatever the host: 44100 is 0x0000AC44 and is written as 00 00 AC 44.
void PutU32(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

// Opening a decoder rewrites the library's shared CRC table, which page searches read: opens
// take it alone, decoding shares it.
std::shared_mutex& DecoderTableLock()
{
    // One lock for all workers in the process, since the table it guards is shared by all
    // decoders; a function static is built once even when threads race to it.
    static std::shared_mutex lock;
    return lock;
}

// A chunk opening with the stream's first page: the stream starts again (a loop).
bool StartsStream(const uint8_t* data, size_t length)
{
    // Byte 5 of an Ogg page header holds its flags, and 0x02 marks the first page of a stream. The
    // length test comes first so that byte 5 can be read.
    return length >= 6 && std::memcmp(data, "OggS", 4) == 0 && (data[5] & 0x02) != 0;
}

}  // namespace

VorbisWorker::VorbisWorker() : WorkerThread(0) {}

VorbisWorker::~VorbisWorker() { CloseDecoder(); }

void VorbisWorker::CloseDecoder()
{
    if (m_decoder != nullptr) stb_vorbis_close(m_decoder);
    // Null is the sign that no stream can be decoded: ProcessTask and OnTick both test it.
    m_decoder = nullptr;
}

void VorbisWorker::Post(std::shared_ptr<PacketT> message)
{
    if (m_sink) {
        m_sink(std::move(message));
    } else {
        PostToMainThread(std::move(message));
    }
}

void VorbisWorker::PostProgress()
{
    // Nothing new to report, so no message. The count is cleared further down, after the
    // allocation, so a failed one leaves the bytes to be reported by a later message.
    if (m_consumed <= 0) return;
    Array<uint8_t> bytes;
    if (!bytes.Resize(5, 0)) return;
    bytes.Data()[0] = kProgressMessage;
    PutU32(bytes.Data() + 1, uint32_t(m_consumed));
    m_consumed = 0;
    Post(CreateResultPacket(std::move(bytes)));
}

void VorbisWorker::PostFence()
{
    Array<uint8_t> bytes;
    if (!bytes.Resize(1, 0)) return;
    bytes.Data()[0] = kStreamFenceMessage;
    Post(CreateResultPacket(std::move(bytes)));
}

void VorbisWorker::ProcessTask(const std::shared_ptr<PacketT>& task)
{
    if (!task || task->Size() < 1) return;
    const uint8_t* data = task->Data() + 1;
    const size_t length = task->Size() - 1;
    const uint8_t marker = task->Data()[0];
    if (marker == kContinueStreamTask) {
        if (m_decoder == nullptr) {
            // Nothing can decode it: counted consumed, so the stream ends instead of stalling.
            m_consumed += int32_t(length);
            PostProgress();
            return;
        }
        // Contiguous chunks decode on; only a restart of the stream needs the decoder to resync.
        if (StartsStream(data, length)) {
            // Shared is enough here, as a flush does not rewrite the table.
            std::shared_lock<std::shared_mutex> tables(DecoderTableLock());
            stb_vorbis_flush_pushdata(m_decoder);
        }
        // Position 1 steps over the marker byte. The queue holds the packet itself, so the bytes
        // stay alive until they are decoded.
        m_chunks.push_back({task, 1});
        return;
    }
    if (marker != kBeginStreamTask) return;
    // Goes out before anything of the new stream, and even when the open below fails: the fence
    // count must keep step with the begin tasks posted, or later handlers would wait for the wrong
    // number.
    PostFence();
    m_begun.fetch_add(1, std::memory_order_acq_rel);
    SetPeriod(4);
    // The old decoder goes first, so if the open fails m_decoder stays null and later chunks are
    // counted consumed instead of queued.
    CloseDecoder();
    m_consumed = 0;
    // Chunks a previous stream left queued belong to no one now.
    m_chunks.clear();
    int used = 0;
    int error = 0;
    stb_vorbis* decoder = nullptr;
    // The library takes the length as an int. It also needs the complete Vorbis headers in this
    // one call, so the first chunk must contain them all.
    if (length > 0 && length <= size_t(INT32_MAX)) {
        std::unique_lock<std::shared_mutex> tables(DecoderTableLock());
        decoder = stb_vorbis_open_pushdata(data, int(length), &used, &error, nullptr);
    }
    if (decoder == nullptr) {
        m_consumed += int32_t(length);
        PostProgress();
        return;
    }
    m_decoder = decoder;
    m_rate = stb_vorbis_get_info(decoder).sample_rate;
    // The open has already used up the header bytes. With used at 4000, decoding starts at
    // position 4001, behind the marker, and 4000 bytes count as consumed.
    m_chunks.push_back({task, 1 + size_t(used)});
    m_consumed += used;
}

void VorbisWorker::OnTick(uint64_t, float)
{
    while (!m_chunks.empty() && m_decoder != nullptr) {
        // The oldest chunk first: chunks arrive in stream order.
        Chunk& chunk = m_chunks.front();
        const size_t size = chunk.packet->Size();
        // The min keeps the unsigned subtraction from wrapping if the position is past the end.
        const size_t left = size - std::min(chunk.position, size);
        int channels = 0;
        int frames = 0;
        float** output = nullptr;
        int used = 0;
        if (left != 0) {
            std::shared_lock<std::shared_mutex> tables(DecoderTableLock());
            used = stb_vorbis_decode_frame_pushdata(m_decoder, chunk.packet->Data() + chunk.position,
                                                    int(std::min<size_t>(left, INT32_MAX)), &channels, &output, &frames);
        }
        // Bytes can be used without giving frames, as when the decoder primes itself or skips to
        // the next page; the loop then goes on and the count waits for a later message.
        chunk.position += size_t(std::max(used, 0));
        m_consumed += std::max(used, 0);
        // No progress at all: trying the same bytes again would loop forever. Chunks are not
        // joined, so a packet has to lie within one chunk to be decoded.
        if (used <= 0 && frames <= 0) {
            // What is left holds no whole packet: dropped and counted consumed.
            m_consumed += int32_t(size - std::min(chunk.position, size));
            m_chunks.erase(m_chunks.begin());
            PostProgress();
            return;
        }
        // Worked out before the erase, which ends the life of the element that chunk refers to.
        const bool removed = chunk.position >= size;
        if (removed) m_chunks.erase(m_chunks.begin());
        if (frames > 0 && channels > 0 && output != nullptr) {
            // The size covers all channels: 1024 stereo frames make 2048 samples, and a message of
            // 16 + 8192 = 8208 bytes.
            const size_t count = size_t(frames) * size_t(channels);
            Array<uint8_t> bytes;
            if (!bytes.Resize(kDecodedAudioHeader + count * 4, 0)) return;
            uint8_t* at = bytes.Data();
            at[0] = kDecodedAudioMessage;
            PutU32(at + 1, uint32_t(m_consumed));
            PutU32(at + 5, uint32_t(frames));
            at[9] = uint8_t(channels);
            // The fields end at byte 14; the two bytes up to the 16-byte header stay zero and put
            // the samples at a multiple of four.
            PutU32(at + 10, m_rate);
            float* samples = reinterpret_cast<float*>(at + kDecodedAudioHeader);
            // From one array per channel to interleaved: in stereo, the right sample of frame 3
            // lands at index 7. The copy is needed because the decoder reuses its output arrays on
            // the next call.
            for (int k = 0; k < frames; ++k)
                for (int c = 0; c < channels; ++c) std::memcpy(samples + size_t(k) * channels + c, &output[c][k], 4);
            m_consumed = 0;
            Post(CreateResultPacket(std::move(bytes)));
        } else if (removed) {
            // The chunk ended without audio, so its bytes are reported now rather than left
            // waiting for a next frame.
            PostProgress();
        }
    }
}

void VorbisWorker::SetResultHandler(ResultHandler handler, uint32_t stream)
{
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    m_handler = std::move(handler);
    m_handlerStream = stream;
}

void VorbisWorker::DeliverResult(const std::shared_ptr<PacketT>& message)
{
    ResultHandler handler;
    {
        // Called outside the mutex: the handler takes the channel mutex, which the mixing step
        // holds while it installs handlers.
        std::lock_guard<std::mutex> lock(m_handlerMutex);
        // Counted under the mutex even when no handler is installed, so the number stays right for
        // the next one.
        if (message && message->Size() >= 1 && message->Data()[0] == kStreamFenceMessage) {
            ++m_fencesDelivered;
            return;
        }
        // A freed slot's late messages go to no later borrower.
        if (m_fencesDelivered != m_handlerStream) return;
        handler = m_handler;
    }
    if (handler) handler(message);
}

VorbisDecodeJob::VorbisDecodeJob() : m_worker(std::make_shared<VorbisWorker>()), m_format(SampleFormats::Stream())
{
    // Without a worker, Post refuses every chunk and HasWorker answers false.
    if (!WorkerRegistry::Instance().StartWorker("VorbisWorker", m_worker)) m_worker.reset();
}

VorbisDecodeJob::~VorbisDecodeJob()
{
    if (!m_worker) return;
    // The handler is taken out before the stop, so results delivered from here on find none to
    // call.
    m_worker->SetResultHandler({});
    m_worker->Stop();
}

bool VorbisDecodeJob::Post(uint8_t marker, const uint8_t* data, size_t offset, size_t length)
{
    // An empty chunk sends no task, so BeginStream with no bytes starts no stream and is not
    // counted.
    if (data == nullptr || length == 0 || !m_worker) return false;
    Array<uint8_t> bytes;
    if (!bytes.Resize(length + 1, kArrayNoZero)) return false;
    bytes.Data()[0] = marker;
    std::memcpy(bytes.Data() + 1, data + offset, length);
    m_worker->PostTask(CreateTaskPacket(std::move(bytes)));
    return true;
}

void VorbisDecodeJob::BeginStream(const uint8_t* data, size_t offset, size_t length)
{
    // Counted only when a task went out, because each count stands for one fence to come.
    if (Post(kBeginStreamTask, data, offset, length)) m_streamsPosted.fetch_add(1, std::memory_order_acq_rel);
}

void VorbisDecodeJob::ContinueStream(const uint8_t* data, size_t offset, size_t length)
{
    Post(kContinueStreamTask, data, offset, length);
}

void VorbisDecodeJob::SetResultHandler(VorbisWorker::ResultHandler handler)
{
    // After two streams posted the handler waits for fence 3; messages delivered while the fence
    // count is still 1 or 2 are dropped.
    if (m_worker)
        m_worker->SetResultHandler(std::move(handler), m_streamsPosted.load(std::memory_order_acquire) + 1);
}

void RegisterVorbisWorker()
{
    // The name must match the one the VorbisDecodeJob constructor asks the registry to start.
    WorkerRegistry::Instance().RegisterWorker("VorbisWorker", "tn2client-vorbis-worker.js",
                                              [] { return new VorbisWorker(); });
}

}  // namespace mrv
