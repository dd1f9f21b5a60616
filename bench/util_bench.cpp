// Throughput of the Whirlpool digest (beside libcrypto's WHIRLPOOL), the ISAAC generator and
// the Windows-1252 to UTF-8 conversion.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/whrlpool.h>

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/crypto/IsaacRandom.h"
#include "core/crypto/Whirlpool.h"
#include "core/text/TextConvert.h"
#include "peer_ratio.h"

namespace {

// The fixed seed gives the same bytes on every call and run, so for a given size the three
// Whirlpool benchmarks hash identical input.
std::vector<uint8_t> RandomBytes(size_t n)
{
    std::mt19937 rng(42);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

void BM_Whirlpool(benchmark::State& state)
{
    const std::vector<uint8_t> data = RandomBytes(size_t(state.range(0)));
    uint8_t digest[64];
    for (auto _ : state) {
        mrv::Whirlpool::Digest(data.data(), data.size(), digest);
        // Marks the digest as used; otherwise the compiler could drop a hash whose result is never
        // read.
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Whirlpool)->Arg(64)->Arg(4096)->Arg(1 << 20);

// Takes the same sizes and input as BM_Whirlpool, so the two bytes-per-second figures compare
// directly.
void BM_OpenSslWhirlpool(benchmark::State& state)
{
    const std::vector<uint8_t> data = RandomBytes(size_t(state.range(0)));
    unsigned char digest[64];
    for (auto _ : state) {
        WHIRLPOOL(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OpenSslWhirlpool)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_WhirlpoolBesideOpenSsl(benchmark::State& state)
{
    const std::vector<uint8_t> data = RandomBytes(size_t(state.range(0)));
    uint8_t digest[64];
    // Batches of about 64 KiB, so the clock reads cost nothing beside the digests.
    const int64_t batch = state.range(0) >= 65536 ? 1 : 65536 / state.range(0);
    // With the registered sizes, batch is 1024 for 64 bytes (65536 / 64), 16 for 4096 and 1 for 1
    // << 20. A size of 0 would divide by zero above.
    mrv::bench::RunBesidePeer(
        state, batch,
        [&] {
            mrv::Whirlpool::Digest(data.data(), data.size(), digest);
            benchmark::DoNotOptimize(digest);
        },
        [&] {
            WHIRLPOOL(data.data(), data.size(), digest);
            benchmark::DoNotOptimize(digest);
        });
    // Scaled by batch as well, and counts one side's bytes, not the sum of both.
    state.SetBytesProcessed(int64_t(state.iterations()) * batch * state.range(0));
}
BENCHMARK(BM_WhirlpoolBesideOpenSsl)->Arg(64)->Arg(4096)->Arg(1 << 20)->UseManualTime();

void BM_IsaacNext(benchmark::State& state)
{
    mrv::IsaacRandom r;
    // Seeded once outside the timing; the sequence then runs on from one iteration to the next.
    r.Seed(1, 2, 3, 4);
    constexpr int kBatch = 1024;
    for (auto _ : state) {
        uint32_t sum = 0;
        // Summing uses every draw, so none can be optimised away; the unsigned sum may wrap
        // harmlessly.
        for (int i = 0; i < kBatch; ++i) sum += r.Next();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}
BENCHMARK(BM_IsaacNext);

void BM_Cp1252ToUtf8(benchmark::State& state)
{
    // Mostly ASCII with accented letters and punctuation from the 0x80 row, as chat and
    // content text are.
    std::mt19937 rng(7);
    std::vector<uint8_t> text(size_t(state.range(0)));
    for (auto& b : text) {
        const unsigned r = rng() % 100;
        // A roll below 85 gives 0x20 to 0x7E, 85 to 94 gives 0xC0 to 0xFF, and the rest 0x80 to
        // 0x9F. For example, r = 90 and a next draw of 70 give 0xC0 + 6 = 0xC6.
        b = r < 85 ? uint8_t(' ' + rng() % 95) : r < 95 ? uint8_t(0xC0 + rng() % 64) : uint8_t(0x80 + rng() % 32);
    }
    std::string out;
    for (auto _ : state) {
        mrv::DecodeCp1252ToUtf8(text.data(), text.size(), out);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts Windows-1252 input bytes, not the longer UTF-8 output.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Cp1252ToUtf8)->Arg(64)->Arg(1 << 16);

}  // namespace

BENCHMARK_MAIN();
