// OcclusionGrid::DecodeReadback of a 192 x 108 read-back (96 x 108 RGBA8 texels of varied depth)
// beside a scalar loop of the same formula: decode, minimum and maximum, and the publishing copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/peer_ratio.h"
#include "client/renderer/core/OcclusionGrid.h"

namespace {

using namespace mrv;

constexpr uint32_t kW = OcclusionGrid::kWidth, kH = OcclusionGrid::kHeight;

// Two bytes per value, so 192 x 108 values take 41,472 bytes. The fixed seed gives the same depths
// on every run.
std::vector<uint8_t> MakePixels() {
    std::vector<uint8_t> pixels(size_t{kW} * kH * 2);
    uint32_t state = 12345;
    for (uint8_t& b : pixels) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat quickly; the
        // remainder keeps each byte within 0 to 254.
        b = uint8_t((state >> 24) % 255);
    }
    return pixels;
}

// The formula written out one value at a time.
float ScalarDecode(const uint8_t* pixels, float* out, float* published) {
    float lowest = 1.0f, highest = 0.0f;
    for (uint32_t r = 0; r < kH; ++r) {
        const uint8_t* row = pixels + size_t{r} * kW * 2;
        for (uint32_t t = 0; t < kW / 2; ++t) {
            const uint8_t* texel = row + 4 * t;
            // The first byte is the coarse part and the second the fine part: bytes 127 and 0 give
            // 1 - 0.5 = 0.5, and a step of the second byte changes the depth by 1/64,770.
            const float a = 1.0f - (texel[0] / 254.0f + texel[1] / (254.0f * 255.0f));
            const float b = 1.0f - (texel[2] / 254.0f + texel[3] / (254.0f * 255.0f));
            out[r * kW + 2 * t] = a;
            out[r * kW + 2 * t + 1] = b;
            lowest = std::min(lowest, std::min(a, b));
            highest = std::max(highest, std::max(a, b));
        }
    }
    // A nearly flat grid leaves the published copy as it was; the minimum is returned either way.
    if (highest - lowest > OcclusionGrid::kMinPublishedRange) {
        std::memcpy(published, out, size_t{kW} * kH * sizeof(float));
    }
    return lowest;
}

void BM_DecodeReadback(benchmark::State& state) {
    const std::vector<uint8_t> pixels = MakePixels();
    OcclusionGrid grid;
    grid.Allocate(kW, kH);
    std::vector<float> out(size_t{kW} * kH), published(out.size());
    uint32_t frame = 10;
    mrv::bench::RunBesidePeer(
        state, 200,
        [&] {
            // The frame number rises with every call, starting at 11, so no two calls pass the
            // same one.
            grid.DecodeReadback(pixels.data(), false, ++frame);
            benchmark::DoNotOptimize(grid.minPublishedDepth);
        },
        [&] {
            benchmark::DoNotOptimize(ScalarDecode(pixels.data(), out.data(), published.data()));
            // Makes the compiler treat the written arrays as read, so the stores are not dropped.
            benchmark::ClobberMemory();
        });
}
BENCHMARK(BM_DecodeReadback)->UseManualTime()->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
