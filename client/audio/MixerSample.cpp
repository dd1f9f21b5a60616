#include "client/audio/MixerSample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace mrv {

const SampleFormat SampleFormats::none{0, 0, 0, 0, 0};
const SampleFormat SampleFormats::s8Planar{1, 1, 0, 0, 0};
const SampleFormat SampleFormats::s8Interleaved{1, 1, 0, 1, 0};
const SampleFormat SampleFormats::u8Planar{2, 1, 0, 0, 0};
const SampleFormat SampleFormats::u8Interleaved{2, 1, 0, 1, 0};
const SampleFormat SampleFormats::s16Planar{3, 2, 1, 0, 0};
const SampleFormat SampleFormats::s16Interleaved{3, 2, 1, 1, 0};
const SampleFormat SampleFormats::u16Planar{4, 2, 1, 0, 0};
const SampleFormat SampleFormats::u16Interleaved{4, 2, 1, 1, 0};
const SampleFormat SampleFormats::floatPlanar{5, 4, 2, 0, 0};
const SampleFormat SampleFormats::floatInterleaved{5, 4, 2, 1, 0};
const SampleFormat SampleFormats::stream{6, 1, 0, 0, 1};

namespace {
constexpr std::align_val_t kBufferAlignment{16};
constexpr float kQuarterPi = 0.7853982f;
}  // namespace

uint32_t ScaleRate(uint32_t rate, int32_t factor)
{
    const uint64_t scaled = uint64_t(rate) * uint64_t(std::max(factor, 1)) / 256u;
    return uint32_t(std::clamp<uint64_t>(scaled, 1, UINT32_MAX));
}

SampleBuffer::~SampleBuffer()
{
    if (data != nullptr) ::operator delete(data, kBufferAlignment);
}

void SampleBuffer::Allocate(uint64_t size, uint32_t channelBytes)
{
    if (data != nullptr) ::operator delete(data, kBufferAlignment);
    data = nullptr;
    capacity = size;
    if (size != 0) {
        data = static_cast<uint8_t*>(::operator new(size_t(size), kBufferAlignment));
        std::memset(data, 0, size_t(size));
    }
    writePosition = 0;
    readPosition = 0;
    freeBytes = int32_t(channelBytes);
    filledBytes = 0;
}

MixerSample::MixerSample(uint32_t frames, uint32_t channels, uint32_t rate, const SampleFormat* format)
    : m_format(format),
      m_channelBytes(frames * format->bytesPerSample),
      m_channels(std::clamp<uint32_t>(channels, 1, 2)),
      m_rate(rate),
      m_baseRate(rate),
      m_capacityFrames(m_channelBytes >> format->shift)
{
    if (format->interleaved) {
        m_buffers[0].Allocate(uint64_t(m_channels) * m_channelBytes, m_channelBytes);
    } else {
        for (uint32_t c = 0; c < m_channels; ++c) m_buffers[c].Allocate(m_channelBytes, m_channelBytes);
    }
}

MixerSample::MixerSample(Encoded, uint32_t byteSize, const SampleFormat* format)
    : m_format(format), m_channelBytes(byteSize), m_channels(1), m_encoded(1),
      m_capacityFrames(byteSize >> format->shift)
{
    m_buffers[0].Allocate(byteSize, byteSize);
}

uint32_t MixerSample::GetFilledFrames(uint32_t channel) const
{
    if (channel >= m_channels || m_format->bytesPerSample == 0) return 0;
    const SampleBuffer& buffer = m_buffers[m_format->interleaved ? 0 : channel];
    return uint32_t(std::max(buffer.filledBytes, 0)) / m_format->bytesPerSample;
}

uint32_t MixerSample::FreeFrames() const
{
    if (m_format->bytesPerSample == 0) return 0;
    return uint32_t(std::max(m_buffers[0].freeBytes, 0)) / m_format->bytesPerSample;
}

uint32_t MixerSample::WriteFrame(uint32_t channel) const
{
    return m_buffers[m_format->interleaved || channel >= m_channels ? 0 : channel].writePosition >> m_format->shift;
}

float MixerSample::ReadSample(uint32_t channel, uint32_t frameOffset, bool normalise) const
{
    if (channel >= m_channels || m_encoded || m_channelBytes == 0) return 0.0f;
    const uint64_t bytes = m_format->bytesPerSample;
    const uint8_t* data;
    uint64_t offset;
    if (m_format->interleaved) {
        data = m_buffers[0].data;
        offset = (uint64_t(m_buffers[0].readPosition) * m_channels +
                  (uint64_t(frameOffset) * m_channels + channel) * bytes) %
                 (uint64_t(m_channels) * m_channelBytes);
    } else {
        data = m_buffers[channel].data;
        offset = (uint64_t(frameOffset) * bytes + m_buffers[channel].readPosition) % m_channelBytes;
    }
    if (data == nullptr) return 0.0f;
    const uint8_t* at = data + offset;
    switch (m_format->id) {
    case 5: {
        float value;
        std::memcpy(&value, at, 4);
        return value;
    }
    case 1: {
        const float value = float(int8_t(*at));
        return normalise ? value * 0.007874016f : value;
    }
    case 2: {
        const float value = float(*at);
        return normalise ? value * 0.003921569f : value;
    }
    case 3: {
        int16_t raw;
        std::memcpy(&raw, at, 2);
        return normalise ? float(raw) * 3.0518509e-05f : float(raw);
    }
    case 4: {
        uint16_t raw;
        std::memcpy(&raw, at, 2);
        return normalise ? float(raw) * 1.5259022e-05f : float(raw);
    }
    default:
        return 0.0f;
    }
}

void MixerSample::SetRate(int32_t factor) { m_rate = ScaleRate(m_baseRate, factor); }

const float* MixerSample::GetChannelData(uint32_t channel) const
{
    if (channel >= m_channels) return nullptr;
    return m_buffers[m_format->interleaved ? 0 : channel].Floats();
}

uint32_t MixerSample::GetReadFrame(uint32_t channel) const
{
    const SampleBuffer& buffer = m_buffers[m_format->interleaved || channel >= m_channels ? 0 : channel];
    const uint32_t frame = buffer.readPosition >> m_format->shift;
    return m_format->interleaved ? frame * m_channels : frame;
}

void MixerSample::Append(const uint8_t* source, size_t sourceOffset, uint32_t length)
{
    if (!m_format->streamed) return;
    SampleBuffer& buffer = m_buffers[0];
    // Never past the storage: a longer append is cut to what fits.
    length = uint32_t(std::min<uint64_t>(length, buffer.capacity - std::min<uint64_t>(buffer.writePosition, buffer.capacity)));
    if (source != nullptr && length != 0) std::memcpy(buffer.data + buffer.writePosition, source + sourceOffset, length);
    buffer.writePosition += length;
    buffer.freeBytes -= int32_t(length);
}

void MixerSample::Commit(uint32_t frames)
{
    if (m_encoded || m_channelBytes == 0) return;
    const uint32_t bytes = frames * m_format->bytesPerSample;
    for (uint32_t b = 0; b < UsedBuffers(); ++b) {
        SampleBuffer& buffer = m_buffers[b];
        buffer.writePosition = uint32_t((uint64_t(buffer.writePosition) + bytes) % m_channelBytes);
        buffer.filledBytes += int32_t(bytes);
        buffer.freeBytes -= int32_t(bytes);
    }
}

void MixerSample::Skip(uint32_t frames)
{
    if (m_channelBytes == 0) return;
    const uint32_t bytes = frames * m_format->bytesPerSample;
    for (uint32_t b = 0; b < UsedBuffers(); ++b) {
        SampleBuffer& buffer = m_buffers[b];
        buffer.readPosition = uint32_t((uint64_t(buffer.readPosition) + bytes) % m_channelBytes);
        buffer.filledBytes -= int32_t(bytes);
        buffer.freeBytes += int32_t(bytes);
    }
}

void MixerSample::Consume(uint32_t frames)
{
    if (m_channelBytes == 0) return;
    const uint32_t width = m_format->interleaved ? m_channels : 1;
    const uint64_t total = uint64_t(m_channelBytes) * width;
    uint64_t left = std::min<uint64_t>(uint64_t(frames) * m_format->bytesPerSample * width, total);
    for (uint32_t b = 0; b < UsedBuffers(); ++b) {
        SampleBuffer& buffer = m_buffers[b];
        uint64_t at = uint64_t(buffer.readPosition) * width;
        for (uint64_t remaining = left; remaining != 0;) {
            const uint64_t run = std::min(remaining, total - at);
            std::memset(buffer.data + at, 0, size_t(run));
            remaining -= run;
            at = (at + run) % total;
        }
    }
    Skip(frames);
}

void MixerSample::Clear()
{
    for (uint32_t b = 0; b < UsedBuffers(); ++b) {
        SampleBuffer& buffer = m_buffers[b];
        buffer.readPosition = 0;
        buffer.filledBytes = 0;
        if (!m_encoded) {
            buffer.writePosition = 0;
            buffer.freeBytes = int32_t(m_channelBytes);
            if (buffer.data != nullptr) std::memset(buffer.data, 0, size_t(buffer.capacity));
        }
    }
}

void MixerSample::Deinterleave(const float* source, uint32_t frames, uint32_t stride)
{
    if (m_format != &SampleFormats::floatPlanar || m_capacityFrames == 0) return;
    for (uint32_t c = 0; c < m_channels; ++c) {
        float* out = m_buffers[c].Floats();
        const uint32_t w = WriteFrame(c);
        for (uint32_t k = 0; k < frames; ++k) out[(w + k) % m_capacityFrames] = source[c + size_t(k) * stride];
    }
}

void MixerSample::MixChannel(const MixerSource& source, uint32_t sourceChannel, uint32_t destinationChannel,
                             uint32_t* consumed, uint32_t* produced, float gain, float pan, bool skip)
{
    *consumed = 0;
    *produced = 0;
    if (m_encoded || sourceChannel >= source.GetChannelCount() || destinationChannel >= m_channels) return;
    if (m_format != &SampleFormats::floatPlanar || m_capacityFrames == 0) return;
    const uint32_t room = uint32_t(std::max(m_buffers[destinationChannel].freeBytes, 0)) / 4u;
    const uint32_t avail = source.GetFilledFrames(sourceChannel);
    const float rateD = float(m_rate);
    const float rateS = float(source.GetRate());
    float ratio = 1.0f;
    uint32_t n;
    if (rateD == rateS) {
        n = std::min(avail, room);
    } else {
        ratio = rateD / rateS;
        n = std::min<uint32_t>(room, uint32_t(float(avail) * ratio));
    }
    if (room == 0 || avail == 0) return;
    if (ratio != 1.0f && n == 0) {
        *consumed = avail;
        return;
    }
    if (!skip) {
        const float angle = pan * kQuarterPi + kQuarterPi;
        const float channelGain = gain * ((destinationChannel & 1) == 0 ? std::cos(angle) : std::sin(angle));
        float* out = m_buffers[destinationChannel].Floats();
        const uint32_t w = WriteFrame(destinationChannel);
        const uint32_t capS = source.GetCapacityFrames();
        const float* in = source.GetChannelData(sourceChannel);
        // Float planar data is read in place; every other coding through its own reader.
        const MixerSample* plain = dynamic_cast<const MixerSample*>(&source);
        const SampleReader* reader = dynamic_cast<const SampleReader*>(&source);
        const MixerSample* backing = plain ? plain : (reader ? reader->Sample().get() : nullptr);
        const bool direct = in != nullptr && capS != 0 && backing != nullptr &&
                            backing->Format() == &SampleFormats::floatPlanar;
        const uint32_t r = source.GetReadFrame(sourceChannel);
        const uint32_t capD = m_capacityFrames;
        // Every index below stays under twice its capacity (positions are below it and counts
        // at most it), so one subtraction wraps it.
        const auto wrap = [](uint32_t v, uint32_t cap) { return v >= cap ? v - cap : v; };
        if (direct && r < capS) {
            if (ratio == 1.0f) {
                // Runs that wrap neither buffer, as plain multiply-adds.
                for (uint32_t i = 0; i < n;) {
                    const uint32_t di = wrap(w + i, capD);
                    const uint32_t si = uint32_t((uint64_t(r) + i) % capS);
                    const uint32_t run = std::min({n - i, capD - di, capS - si});
                    float* o = out + di;
                    const float* x = in + si;
                    for (uint32_t k = 0; k < run; ++k) o[k] += x[k] * channelGain;
                    i += run;
                }
            } else if (ratio == 2.0f) {
                for (uint32_t i = 0; i < n; ++i) out[wrap(w + i, capD)] += in[wrap(r + i / 2, capS)] * channelGain;
            } else {
                const float step = rateS / rateD;
                for (uint32_t i = 0; i < n; ++i) {
                    // Positions are not negative: truncation is the floor.
                    const float position = float(i) * step;
                    const uint32_t ia = uint32_t(position);
                    const float a = float(ia);
                    const float f = std::min(position - a, 1.0f);
                    const uint32_t ib = position > a ? ia + 1 : ia;
                    const float xa = in[wrap(r + ia, capS)];
                    const float xb = in[wrap(r + ib, capS)];
                    out[wrap(w + i, capD)] += (xa + (xb - xa) * f) * channelGain;
                }
            }
        } else {
            // Other codings through the source's own reader.
            const auto x = [&](uint32_t k) { return source.ReadSample(sourceChannel, k, true); };
            const float step = rateS / rateD;
            for (uint32_t i = 0; i < n; ++i) {
                float value;
                if (ratio == 1.0f) {
                    value = x(i);
                } else if (ratio == 2.0f) {
                    value = x(i / 2);
                } else {
                    const float position = float(i) * step;
                    const float a = std::floor(position);
                    float f = position - a;
                    if (f < 0.0f) f = 1.0f;
                    f = std::min(f, 1.0f);
                    const float xa = x(uint32_t(a));
                    value = xa + (x(uint32_t(std::ceil(position))) - xa) * f;
                }
                out[(uint64_t(w) + i) % capD] += value * channelGain;
            }
        }
    }
    *produced = n;
    const double used = std::round(double(n) * double(rateS) / double(rateD));
    *consumed = std::min<uint32_t>(uint32_t(used), avail);
}

SampleReader::SampleReader(std::shared_ptr<MixerSample> sample)
    : m_sample(std::move(sample)), m_rate(m_sample->GetRate()), m_madeRate(m_rate)
{
}

uint32_t SampleReader::GetFilledFrames(uint32_t) const
{
    const uint32_t filled = m_sample->GetFilledFrames(0);
    return filled > m_position ? filled - m_position : 0;
}

void SampleReader::SetRate(int32_t factor) { m_rate = ScaleRate(m_madeRate, factor); }

}  // namespace mrv
