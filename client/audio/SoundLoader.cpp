/*
 * Turns one archive file, or a chain of them, into samples the mixer can play, one step per Update
 * call. A streamed sound appends one encoded part per fetched file, following the group ids in the
 * first file's table. An effect borrows a decode job, and OnDecodeResult copies the decoded frames
 * into a single float sample. The count of consumed bytes, compared with the file size, tells
 * Update when to finish the effect. Parts are added under the output mutex and frames under the
 * channel mutex, since voices may already be playing.
 */
#include "client/audio/SoundLoader.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "client/audio/AudioMixer.h"
#include "client/audio/AudioSystem.h"
#include "client/content/ArchiveRegistration.h"
#include "client/content/ArchiveStore.h"
#include "core/config/ProductTables.h"

namespace mrv {

namespace {

// The first byte is the most significant: 00 00 56 22 gives 22050.
uint32_t BigEndian32(const uint8_t* at)
{
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
}

bool HasMagic(const PacketT& file)
{
    return file.Size() >= 4 && std::memcmp(file.Data(), "MRVA", 4) == 0;
}

// 24 + 8 x N when the header and its table lie within the file, else 0.
uint32_t DataOffset(const PacketT& file, uint32_t count)
{
    if (file.Size() < SoundLoader::kHeaderBytes) return 0;
    // Computed in 64 bits, since a count of 0x20000000 times 8 would wrap to 0 in 32 bits and pass
    // the size test. A count of 3 gives 48.
    const uint64_t offset = uint64_t(SoundLoader::kHeaderBytes) + uint64_t(count) * 8u;
    return offset <= file.Size() ? uint32_t(offset) : 0;
}

}  // namespace

SoundLoader::SoundLoader(uint8_t streamFlag, AudioSystem* audio)
    : m_streamFlag(streamFlag != 0 ? 1 : 0), m_audio(audio), m_resource(std::make_shared<SoundResource>())
{
    m_resource->reserve(1);
}

SoundLoader::~SoundLoader()
{
    // The job's handler captures this loader, so it has to be detached before the members go.
    if (m_decodeJob != nullptr && m_audio != nullptr && m_audio->Mixer()) ReturnDecodeJob();
    m_partTable.reset();
    m_resource.reset();
}

void SoundLoader::Start(ArchiveStore* store, int32_t id)
{
    m_store = store;
    m_id = id;
    m_state = kLoading;
}

const ArchiveStatus* SoundLoader::FetchFile(std::shared_ptr<PacketT>& out, int32_t archive, int32_t group)
{
    const ArchiveInfo* info = m_store ? GetArchiveInfo(uint32_t(archive)) : nullptr;
    if (info == nullptr || group < 0) return ArchiveStatus::Missing;
    return m_store->GetFile(out, *info, uint32_t(group), 0, info->requestClass, true, false, false);
}

void SoundLoader::Update(float)
{
    if (m_state == kLoading && !(m_streamFlag && m_complete)) {
        int32_t group = m_id;
        if (m_streamFlag && m_partsLoaded > 0) {
            // The first file is fetched by the sound's own id, so table entry 0 is not used for
            // fetching; entry 1 names the second file. Past the table the group is -1, which
            // FetchFile reports as missing.
            const bool inTable = m_partTable && size_t(m_partsLoaded) < m_partTable->size();
            group = inTable ? (*m_partTable)[size_t(m_partsLoaded)] : -1;
        }
        std::shared_ptr<PacketT> file;
        const ArchiveStatus* status = FetchFile(file, m_streamFlag ? kStreamArchive : kEffectArchive, group);
        // A pending file matches neither branch, so the state stays and the next update asks
        // again.
        if (status == ArchiveStatus::Missing || (status == ArchiveStatus::Ready && !file)) {
            m_state = kMissing;
        } else if (status == ArchiveStatus::Ready) {
            if (m_streamFlag) {
                LoadPart(*file);
            } else {
                BeginEffect(*file);
            }
        }
    }
    // This runs on in the ready state too, because an effect may become playable before its
    // decoding ends. A total of -1 means there is nothing left to finish.
    if ((m_state == kDecoding || m_state == kReady) && m_totalSize != -1) {
        const auto& sample = m_resource->empty() ? nullptr : m_resource->front();
        if (m_state == kDecoding && sample && sample->GetFilledFrames(0) > kPlayableFrames) m_state = kReady;
        if (m_consumed.load(std::memory_order_acquire) >= uint32_t(m_totalSize)) FinishEffect();
    }
}

void SoundLoader::LoadPart(const PacketT& file)
{
    m_format = SampleFormats::Stream();
    if (m_partsLoaded == 0) {
        // The header: the magic, N at byte 20 and the table within the file (N of 0 would never
        // complete), else a bad file.
        const uint32_t count = file.Size() >= kHeaderBytes ? BigEndian32(file.Data() + 20) : 0;
        const uint32_t offset = count != 0 ? DataOffset(file, count) : 0;
        if (!HasMagic(file) || offset == 0) {
            m_partsLoaded = 0;
            m_complete = 1;
            m_state = kBadFile;
            return;
        }
        m_partCount = int32_t(count);
        m_partTable = std::make_shared<std::vector<int32_t>>(count, 0);
        // Each table entry is 8 bytes and its second word is the group id: entry 1 is read from
        // bytes 36 to 39.
        for (uint32_t j = 0; j < count; ++j)
            (*m_partTable)[j] = int32_t(BigEndian32(file.Data() + kHeaderBytes + 8 * j + 4));
        m_dataOffset = offset;
    }
    ++m_partsLoaded;
    // The offset is limited to the file size so that the subtraction cannot wrap; an empty part is
    // still added and counted.
    const uint32_t size = uint32_t(file.Size()) - std::min<uint32_t>(m_dataOffset, uint32_t(file.Size()));
    auto part = std::make_shared<MixerSample>(MixerSample::Encoded{}, size, m_format);
    if (size != 0) part->Append(file.Data(), m_dataOffset, size);
    // Only the first file has a header to skip; later files are audio from byte 0.
    m_dataOffset = 0;
    {
        // A channel may already stream the earlier parts: the mixing step reads this list.
        std::lock_guard<std::mutex> lock(MixerOutputMutex());
        m_resource->push_back(std::move(part));
    }
    if (m_partsLoaded >= m_partCount) {
        m_state = kReady;
        // With the count back at 0, readiness rests on the state alone from here on.
        m_partsLoaded = 0;
        m_complete = 1;
    }
}

void SoundLoader::BeginEffect(const PacketT& file)
{
    m_format = SampleFormats::Mix();
    m_consumed.store(0, std::memory_order_release);
    VorbisDecodeJob* job = m_audio ? m_audio->AcquireDecoder() : nullptr;
    if (job == nullptr) return;  // every job busy: the whole step again next update
    m_decodeJob = job;
    // The header must hold one or two channels, a rate that can play, a frame count that fits in
    // memory and a table within the file.
    const bool sized = file.Size() >= kHeaderBytes;
    const uint32_t frames = sized ? BigEndian32(file.Data() + 8) : 0;
    const uint32_t rate = sized ? BigEndian32(file.Data() + 12) : 0;
    const uint32_t channels = sized ? BigEndian32(file.Data() + 16) : 0;
    const uint32_t count = sized ? BigEndian32(file.Data() + 20) : 0;
    const uint32_t offset = DataOffset(file, count);
    // The size limit is there because the total is kept as a signed 32-bit number.
    if (!HasMagic(file) || channels < 1 || channels > kMaxChannels || rate < 1 || rate > kMaxRate ||
        frames > kMaxFrames || offset == 0 || file.Size() > size_t(INT32_MAX)) {
        ReturnDecodeJob();
        m_state = kBadFile;
        return;
    }
    m_partCount = int32_t(count);
    m_dataOffset = offset;
    // Header and table count as consumed from the start, so the sum can reach the whole file size:
    // with one table entry 32 bytes are already accounted for.
    m_consumed.fetch_add(offset, std::memory_order_acq_rel);
    m_totalSize = int32_t(file.Size());
    m_resource->push_back(std::make_shared<MixerSample>(frames, channels, rate, SampleFormats::Mix()));
    // Set before the stream begins, so that no result arrives without a handler.
    job->SetResultHandler([this](const std::shared_ptr<PacketT>& message) { OnDecodeResult(message); });
    job->BeginStream(file.Data(), offset, file.Size() - offset);
    m_state = kDecoding;
}

void SoundLoader::FinishEffect()
{
    if (m_decodeJob != nullptr) ReturnDecodeJob();
    MixerSample* sample = m_resource->empty() ? nullptr : m_resource->front().get();
    if (sample != nullptr) {
        // Voices may be playing it.
        std::lock_guard<std::mutex> lock(MixerChannelMutex());
        // Frames the decoder did not deliver are committed as the zeros the sample was made with:
        // 990 of 1000 frames leave 10 silent ones at the end.
        const uint32_t filled = sample->GetFilledFrames(0);
        if (filled < sample->GetCapacityFrames()) sample->Commit(sample->GetCapacityFrames() - filled);
    }
    m_state = kReady;
    // Turns the finishing step in Update off, so it runs once per effect.
    m_totalSize = -1;
}

void SoundLoader::ReturnDecodeJob()
{
    VorbisDecodeJob* job = m_decodeJob;
    m_decodeJob = nullptr;
    if (job == nullptr) return;
    job->SetResultHandler({});
    if (m_audio) m_audio->ReleaseDecoder(job);
}

void SoundLoader::OnDecodeResult(const std::shared_ptr<PacketT>& message)
{
    if (!message) return;
    PacketT& in = *message;
    in.position = 0;
    in.ClearFailure();
    const uint8_t kind = in.ReadU8();
    const uint32_t used = in.ReadU32();
    if (in.Failed() || (kind != kProgressMessage && kind != kDecodedAudioMessage)) return;
    // Counted before the audio checks below, so a message whose frames are dropped still brings
    // the effect closer to its end.
    m_consumed.fetch_add(used, std::memory_order_acq_rel);
    if (kind != kDecodedAudioMessage) return;
    const uint32_t frames = in.ReadU32();
    const uint32_t stride = in.ReadU8();
    if (in.Failed() || frames == 0 || stride == 0 || m_resource->empty()) return;
    // A message shorter than its frame count says is dropped.
    if (uint64_t(frames) * stride * 4u > uint64_t(in.Size()) - std::min<uint64_t>(in.Size(), kDecodedAudioHeader))
        return;
    MixerSample& sample = *m_resource->front();
    // Frames beyond the length given in the header are cut off.
    const uint32_t count = std::min(frames, sample.FreeFrames());
    if (count == 0) return;
    const float* source = reinterpret_cast<const float*>(in.Data() + kDecodedAudioHeader);
    std::vector<float> widened;
    uint32_t step = stride;
    if (stride < sample.GetChannelCount()) {
        // Channels the message lacks are filled from its channel 0.
        widened.resize(size_t(count) * sample.GetChannelCount());
        // A mono message for a stereo sample writes each value twice: 0.5, 0.2 becomes 0.5, 0.5,
        // 0.2, 0.2.
        for (uint32_t k = 0; k < count; ++k)
            for (uint32_t c = 0; c < sample.GetChannelCount(); ++c)
                widened[size_t(k) * sample.GetChannelCount() + c] = source[size_t(k) * stride + (c < stride ? c : 0)];
        source = widened.data();
        step = sample.GetChannelCount();
    }
    // From 14,337 frames on a voice may already play the sample: the mixing step reads it under
    // the channel mutex.
    std::lock_guard<std::mutex> lock(MixerChannelMutex());
    // Deinterleave writes from the current write frame, which Commit then moves, so the two must
    // stay in this order under one lock.
    sample.Deinterleave(source, count, step);
    sample.Commit(count);
}

bool SoundLoader::IsReady() const
{
    // A stream still loading is ready from its third part on.
    return m_state == kReady || (m_state == kLoading && m_partsLoaded > kPlayableParts);
}

std::shared_ptr<const SoundResource> SoundLoader::GetResource() const
{
    // A ready caller shares the live list, so parts that arrive later show up in it.
    static const auto empty = std::make_shared<const SoundResource>();
    return IsReady() ? std::shared_ptr<const SoundResource>(m_resource) : empty;
}

int32_t SoundLoader::GetMemorySize() const
{
    int64_t sum = 0;
    for (const auto& sample : *m_resource)
        if (sample) sum += int64_t(sample->GetChannelCount()) * sample->ChannelBytes();
    // The average part size stands for the parts to come: 3 of 10 parts holding 12000 bytes give
    // 40000.
    if (m_streamFlag && m_partsLoaded != m_partCount && !m_resource->empty())
        sum = int64_t(m_partCount) * (sum / int64_t(m_resource->size()));
    return int32_t(std::min<int64_t>(sum, INT32_MAX));
}

}  // namespace mrv
