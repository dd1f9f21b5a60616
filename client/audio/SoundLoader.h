// One sound id made playable: its file fetched from archive 14 (an effect, decoded in full into a
// float planar sample by a borrowed decode job) or archive 40 (a streamed sound, kept as encoded
// parts the mixer decodes while it plays), after the "MRVA" header is checked.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/audio/AudioMixer.h"
#include "core/container/Packet.h"

namespace mrv {

class ArchiveStore;
class AudioSystem;
struct ArchiveStatus;

class SoundLoader {
public:
    enum State : int32_t { kMade = -1, kLoading = 0, kDecoding = 1, kMissing = 2, kBadFile = 3, kReady = 4 };
    static constexpr int32_t kEffectArchive = 14;
    static constexpr int32_t kStreamArchive = 40;
    static constexpr uint32_t kHeaderBytes = 24;
    // More decoded frames than this make an effect playable while the rest decodes.
    static constexpr uint32_t kPlayableFrames = 0x3800;
    // Streamed sounds play once more parts than this are in.
    static constexpr int32_t kPlayableParts = 2;
    // What a header may say (larger values are refused as a bad file).
    static constexpr uint32_t kMaxChannels = 2;
    static constexpr uint32_t kMaxRate = 192000;
    static constexpr uint32_t kMaxFrames = 1u << 24;

    SoundLoader(uint8_t streamFlag, AudioSystem* audio);
    // Gives a borrowed decode job back (its handler detached) while the mixer is there.
    virtual ~SoundLoader();
    SoundLoader(const SoundLoader&) = delete;
    SoundLoader& operator=(const SoundLoader&) = delete;

    virtual void Start(ArchiveStore* store, int32_t id);
    // One loading step; the time is not used.
    virtual void Update(float seconds);
    virtual bool IsReady() const;
    virtual bool IsFailed() const { return m_state == kMissing || m_state == kBadFile; }
    // The resource when ready, else an empty one.
    virtual std::shared_ptr<const SoundResource> GetResource() const;
    // Bytes held; a streamed sound still arriving (or complete) is extrapolated to all parts.
    virtual int32_t GetMemorySize() const;
    virtual const SampleFormat* GetFormat() const { return m_format; }
    virtual int32_t GetSize() const { return GetMemorySize(); }
    virtual int32_t GetId() const { return m_id; }
    // id x 2 + stream flag, signed 32-bit widened to 64.
    virtual int64_t GetKey() const { return int64_t(int32_t(uint32_t(m_id) * 2u + m_streamFlag)); }

    // A decode job's result message (main thread).
    void OnDecodeResult(const std::shared_ptr<PacketT>& message);

    int32_t GetState() const { return m_state; }
    uint8_t StreamFlag() const { return m_streamFlag; }
    int32_t PartCount() const { return m_partCount; }
    int32_t PartsLoaded() const { return m_partsLoaded; }
    bool HasDecodeJob() const { return m_decodeJob != nullptr; }
    uint32_t Consumed() const { return m_consumed.load(std::memory_order_acquire); }
    int32_t TotalSize() const { return m_totalSize; }

protected:
    // Fetches file 0 of the group (Ready, Pending or Missing); the archive store by default.
    virtual const ArchiveStatus* FetchFile(std::shared_ptr<PacketT>& out, int32_t archive, int32_t group);

private:
    void LoadPart(const PacketT& file);
    void BeginEffect(const PacketT& file);
    void FinishEffect();
    void ReturnDecodeJob();

    uint8_t m_streamFlag;
    AudioSystem* m_audio;
    int32_t m_state = kMade;
    std::shared_ptr<SoundResource> m_resource;
    // The empty format until the archive delivers the file.
    const SampleFormat* m_format = &SampleFormats::none;
    ArchiveStore* m_store = nullptr;
    int32_t m_id = -1;
    int32_t m_totalSize = -1;
    uint32_t m_dataOffset = 0;
    VorbisDecodeJob* m_decodeJob = nullptr;
    std::atomic<uint32_t> m_consumed{0};
    int32_t m_partCount = 0;
    int32_t m_partsLoaded = 0;
    std::shared_ptr<std::vector<int32_t>> m_partTable;
    uint8_t m_complete = 0;
};

}  // namespace mrv
