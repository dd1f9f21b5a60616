// Audio sample buffers the mixer works on: the sample formats, one- or two-channel sample blocks
// (PCM or encoded bytes), the per-voice read cursor over a shared decoded block, and the routine
// that adds one source channel into a destination channel with rate conversion and pan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace mrv {

// A sample coding; records are compared by address, never by content.
struct SampleFormat {
    uint32_t id;
    uint32_t bytesPerSample;
    uint32_t shift;  // log2 of bytesPerSample
    uint8_t interleaved;
    uint8_t streamed;
};

// The twelve format records.
struct SampleFormats {
    static const SampleFormat none;
    static const SampleFormat s8Planar, s8Interleaved;
    static const SampleFormat u8Planar, u8Interleaved;
    static const SampleFormat s16Planar, s16Interleaved;
    static const SampleFormat u16Planar, u16Interleaved;
    static const SampleFormat floatPlanar, floatInterleaved;
    static const SampleFormat stream;  // encoded Ogg Vorbis bytes

    static const SampleFormat* Mix() { return &floatPlanar; }
    static const SampleFormat* Empty() { return &none; }
    static const SampleFormat* Stream() { return &stream; }
};

// One channel's storage of a MixerSample. Positions and counts are one channel's bytes; an
// interleaved buffer holds every channel, so its byte offset is position x channel count.
struct SampleBuffer {
    uint64_t capacity = 0;
    uint8_t* data = nullptr;  // 16-byte aligned
    uint32_t writePosition = 0;
    uint32_t readPosition = 0;
    int32_t freeBytes = 0;
    int32_t filledBytes = 0;

    SampleBuffer() = default;
    ~SampleBuffer();
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;

    // Replaces the storage with size zeroed bytes (none for 0); free = channelBytes.
    void Allocate(uint64_t size, uint32_t channelBytes);
    float* Floats() const { return capacity % 4 == 0 ? reinterpret_cast<float*>(data) : nullptr; }
    int16_t* Shorts() const { return capacity % 2 == 0 ? reinterpret_cast<int16_t*>(data) : nullptr; }
};

// Anything the mixer pulls frames from.
class MixerSource {
public:
    virtual ~MixerSource() = default;
    virtual uint32_t GetFilledFrames(uint32_t channel) const = 0;
    virtual uint32_t GetChannelCount() const = 0;
    virtual bool HasChannel(uint32_t channel) const = 0;
    virtual uint32_t GetRate() const = 0;
    virtual float ReadSample(uint32_t channel, uint32_t frameOffset, bool normalise) const = 0;
    // rate factor x 256: 256 is the base rate.
    virtual void SetRate(int32_t factor) = 0;
    virtual const float* GetChannelData(uint32_t channel) const = 0;
    virtual uint32_t GetReadFrame(uint32_t channel) const = 0;
    virtual uint32_t GetCapacityFrames() const = 0;
};

class MixerSample : public MixerSource {
public:
    struct Encoded {};
    // A PCM sample of frames x channels (1 or 2) at rate, zeroed.
    MixerSample(uint32_t frames, uint32_t channels, uint32_t rate, const SampleFormat* format);
    // An encoded sample of byteSize bytes (one channel, rate 0).
    MixerSample(Encoded, uint32_t byteSize, const SampleFormat* format);
    ~MixerSample() override = default;
    MixerSample(const MixerSample&) = delete;
    MixerSample& operator=(const MixerSample&) = delete;

    uint32_t GetFilledFrames(uint32_t channel) const override;
    uint32_t GetChannelCount() const override { return m_channels; }
    bool HasChannel(uint32_t channel) const override { return channel < m_channels; }
    uint32_t GetRate() const override { return m_rate; }
    float ReadSample(uint32_t channel, uint32_t frameOffset, bool normalise) const override;
    void SetRate(int32_t factor) override;
    const float* GetChannelData(uint32_t channel) const override;
    uint32_t GetReadFrame(uint32_t channel) const override;
    uint32_t GetCapacityFrames() const override { return m_capacityFrames; }

    // Encoded samples: copies length bytes (when source is given) to the write position.
    void Append(const uint8_t* source, size_t sourceOffset, uint32_t length);
    // PCM: frames become readable in every used buffer.
    void Commit(uint32_t frames);
    // Zeroes the next frames from the read position and frees them.
    void Consume(uint32_t frames);
    void Clear();
    // Copies source[c + k x stride] to channel c from its write frame on; positions stay.
    void Deinterleave(const float* source, uint32_t frames, uint32_t stride);
    // Adds one source channel into one channel of this (float planar) sample; moves nothing.
    void MixChannel(const MixerSource& source, uint32_t sourceChannel, uint32_t destinationChannel,
                    uint32_t* consumed, uint32_t* produced, float gain, float pan, bool skip);

    const SampleFormat* Format() const { return m_format; }
    bool IsEncoded() const { return m_encoded != 0; }
    uint32_t ChannelBytes() const { return m_channelBytes; }
    uint32_t BaseRate() const { return m_baseRate; }
    // Frames that can still be committed to channel 0.
    uint32_t FreeFrames() const;
    uint32_t WriteFrame(uint32_t channel) const;
    const SampleBuffer& Buffer(uint32_t index) const { return m_buffers[index]; }
    SampleBuffer& Buffer(uint32_t index) { return m_buffers[index]; }
    // The encoded bytes (buffer 0) and their count.
    const uint8_t* Bytes() const { return m_buffers[0].data; }
    // Float view of a planar channel for writing.
    float* MutableFloats(uint32_t channel) { return m_buffers[channel < 2 ? channel : 0].Floats(); }
    // Advances the read position of every used buffer by frames, without zeroing.
    void Skip(uint32_t frames);

private:
    uint32_t UsedBuffers() const { return m_format->interleaved || m_encoded ? 1 : m_channels; }

    const SampleFormat* m_format;
    SampleBuffer m_buffers[2];
    uint32_t m_channelBytes = 0;
    uint32_t m_channels = 1;
    uint32_t m_rate = 0;
    uint32_t m_baseRate = 0;
    uint8_t m_encoded = 0;
    uint32_t m_capacityFrames = 0;
};

// A voice's read cursor over a shared decoded sample.
class SampleReader : public MixerSource {
public:
    explicit SampleReader(std::shared_ptr<MixerSample> sample);

    uint32_t GetFilledFrames(uint32_t channel) const override;
    uint32_t GetChannelCount() const override { return m_sample->GetChannelCount(); }
    bool HasChannel(uint32_t channel) const override { return m_sample->HasChannel(channel); }
    uint32_t GetRate() const override { return m_rate; }
    float ReadSample(uint32_t channel, uint32_t frameOffset, bool normalise) const override
    {
        return m_sample->ReadSample(channel, frameOffset + m_position, normalise);
    }
    void SetRate(int32_t factor) override;
    const float* GetChannelData(uint32_t channel) const override { return m_sample->GetChannelData(channel); }
    uint32_t GetReadFrame(uint32_t) const override { return m_position; }
    uint32_t GetCapacityFrames() const override { return m_sample->GetCapacityFrames(); }

    uint32_t Position() const { return m_position; }
    void SetPosition(uint32_t position) { m_position = position; }
    const std::shared_ptr<MixerSample>& Sample() const { return m_sample; }

private:
    std::shared_ptr<MixerSample> m_sample;
    uint32_t m_position = 0;
    uint32_t m_rate;
    uint32_t m_madeRate;
};

// rate x max(factor, 1) / 256 in 64 bits, never below 1 Hz.
uint32_t ScaleRate(uint32_t rate, int32_t factor);

}  // namespace mrv
