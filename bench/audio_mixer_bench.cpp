// One mixing step of 64 channels x 1,024 frames (MixerWorker::OnTick, the master sized to one
// output buffer so every step mixes and converts exactly 1,024 frames) against a plain loop that
// multiply-adds the same 64 float buffers into a stereo buffer with the same gains and converts
// it to 16-bit. The step from 32000 Hz sources interpolates.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "client/audio/AudioSystem.h"

namespace {

// Times the making of 1,024 stereo 16-bit frames from 64 mono sine sources in two ways. MixingStep
// opens an AudioSystem, starts 64 looping channels and then calls the worker's tick and the copy
// to a buffer by hand; the two mixer benchmarks differ only in the source rate passed to it.
// BM_PlainMultiplyAdd works out the same gains itself and mixes in a bare loop. All count output
// frames as items, so their items per second compare directly.
constexpr int kChannels = 64;
constexpr uint32_t kFrames = 1024;

std::shared_ptr<mrv::MixerSample> Source(uint32_t rate, int seed)
{
    const uint32_t frames = kFrames * 8;
    auto sample = std::make_shared<mrv::MixerSample>(frames, 1, rate, mrv::SampleFormats::Mix());
    // The + 1 keeps seed 0 from producing silence, since sin(0) would fill its whole source.
    for (uint32_t k = 0; k < frames; ++k) sample->MutableFloats(0)[k] = 0.01f * std::sin(float(k * (seed + 1)) * 0.01f);
    sample->Commit(frames);
    return sample;
}

void MixingStep(benchmark::State& state, uint32_t rate)
{
    // The last argument 0 keeps a driver already set in the environment. It has to come before
    // Open to have an effect on it.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    mrv::AudioSystem audio;
    audio.SetStepByHand(true);
    mrv::MixingParameters parameters;
    parameters.masterFrames = kFrames;
    const mrv::BusVolumeSet volumes{};
    if (!audio.Open(parameters, &volumes)) {
        state.SkipWithError("no audio output");
        return;
    }
    // The queue is stopped so that the loop below, with its own buffer, is what takes the mixed
    // audio.
    mrv::platform::AudioQueueStop(audio.Mixer()->Queue(), true);
    for (int i = 0; i < kChannels; ++i) {
        mrv::MixerChannel* channel = audio.Mixer()->AcquireChannel(6);
        channel->SetSource(std::make_shared<mrv::SoundResource>(mrv::SoundResource{Source(rate, i)}),
                           mrv::SampleFormats::Mix());
        channel->SetVoiceGain(0.5f + 0.005f * float(i));
        channel->SetPan(float(i % 5) * 0.4f - 0.8f);
        // A source holds 8,192 frames, which at equal rates lasts just 8 steps, so without looping
        // the channels would soon run out.
        channel->SetRequestedLoops(-1);
        channel->Play();
    }
    mrv::platform::AudioQueueBuffer buffer;
    std::vector<int16_t> storage(kFrames * 2);
    buffer.mAudioData = storage.data();
    // One frame is two 16-bit samples, 4 bytes. The vector owns the memory and the buffer only
    // points at it, so storage must outlive the loop.
    buffer.mAudioDataBytesCapacity = kFrames * 4;
    mrv::MixerWorker& worker = *audio.Mixer()->Core()->Worker();
    for (auto _ : state) {
        worker.OnTick(0, 0.001f);
        audio.Mixer()->CopyToQueueBuffer(&buffer);
        benchmark::DoNotOptimize(storage.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

void BM_MixingStepEqualRates(benchmark::State& state) { MixingStep(state, 44100); }
void BM_MixingStepFrom32000Hz(benchmark::State& state) { MixingStep(state, 32000); }

void BM_PlainMultiplyAdd(benchmark::State& state)
{
    std::vector<std::vector<float>> sources;
    std::vector<float> left(kFrames), right(kFrames), gainsL(kChannels), gainsR(kChannels);
    for (int i = 0; i < kChannels; ++i) {
        std::vector<float> plane(kFrames);
        for (uint32_t k = 0; k < kFrames; ++k) plane[k] = 0.01f * std::sin(float(k * (i + 1)) * 0.01f);
        sources.push_back(plane);
        // Maps pan -1..1 onto 0..pi/2 for a constant-power law. Pan -0.8 gives 0.157, so left is
        // scaled by 0.988 and right by 0.156; pan 0 gives 0.707 on both.
        const float angle = (float(i % 5) * 0.4f - 0.8f) * 0.7853982f + 0.7853982f;
        gainsL[size_t(i)] = (0.5f + 0.005f * float(i)) * std::cos(angle);
        gainsR[size_t(i)] = (0.5f + 0.005f * float(i)) * std::sin(angle);
    }
    std::vector<int16_t> out(kFrames * 2);
    for (auto _ : state) {
        // The channels add into these buffers, so they must start each step at zero.
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        for (int i = 0; i < kChannels; ++i) {
            const float* x = sources[size_t(i)].data();
            const float gl = gainsL[size_t(i)], gr = gainsR[size_t(i)];
            for (uint32_t k = 0; k < kFrames; ++k) {
                left[k] += x[k] * gl;
                right[k] += x[k] * gr;
            }
        }
        for (uint32_t k = 0; k < kFrames; ++k) {
            // Clamped before the cast, because converting a float outside the 16-bit range is
            // undefined. A value of 0.5 becomes 16383.5 and is cut to 16383.
            out[k * 2] = int16_t(std::trunc(std::clamp(left[k] * 32767.0f, -32768.0f, 32767.0f)));
            out[k * 2 + 1] = int16_t(std::trunc(std::clamp(right[k] * 32767.0f, -32768.0f, 32767.0f)));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

BENCHMARK(BM_MixingStepEqualRates);
BENCHMARK(BM_MixingStepFrom32000Hz);
BENCHMARK(BM_PlainMultiplyAdd);

}  // namespace

BENCHMARK_MAIN();
