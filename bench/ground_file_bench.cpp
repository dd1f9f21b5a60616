// Decoding a four-level ground file into tile records, beside a plain loop that walks the same
// bytes by the same layout and stores nothing. The file mixes bare, underlay, overlay and water
// tiles with one- and two-byte ids.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "client/assets/GroundFile.h"
#include "client/renderer/ground/GroundTileBuilders.h"

namespace {

void PutId(std::vector<uint8_t>& out, int id) {
    const int v = id + 1;
    if (v < 128) {
        out.push_back(uint8_t(v));
    } else {
        out.push_back(uint8_t(0x80 | v >> 8));
        out.push_back(uint8_t(v));
    }
}

std::vector<uint8_t> FourLevelFile() {
    std::vector<uint8_t> out;
    for (int level = 0; level < 4; ++level) {
        out.push_back(uint8_t(level));
        for (int i = 0; i < 66 * 66; ++i) {
            const int kind = (i * 7 + level) % 5;
            if (kind == 0) {
                out.insert(out.end(), {0, uint8_t(i)});
                continue;
            }
            const uint8_t f = kind == 4 ? 0x13 : uint8_t(kind * 2);
            out.insert(out.end(), {f, uint8_t(i)});
            if (f & 0x10) out.push_back(9);
            const int under = kind == 2 ? -1 : i % 300;
            PutId(out, under);
            if (under >= 0) out.insert(out.end(), {0x12, 0x34});
            const int over = kind == 1 ? -1 : i % 40;
            PutId(out, over);
            if (f & 0x10) PutId(out, 3);
            if (over >= 0) {
                out.push_back(uint8_t((i % 64) << 2 | (i & 3)));
                if (f & 0x10) PutId(out, 5);
            }
        }
    }
    return out;
}

// The same layout, summing what it reads.
uint64_t WalkOnly(const uint8_t* p, size_t size) {
    size_t pos = 0;
    uint64_t sum = 0;
    auto id = [&]() {
        if (p[pos] < 128) return int(p[pos++]) - 1;
        const int v = (p[pos] << 8 | p[pos + 1]) & 0x7FFF;
        pos += 2;
        return v - 1;
    };
    while (pos < size) {
        sum += p[pos++];
        for (int i = 0; i < 66 * 66; ++i) {
            const uint8_t f = p[pos];
            sum += p[pos + 1];
            pos += 2;
            if (f == 0) continue;
            if (f & 0x10) sum += p[pos++];
            const int under = id();
            if (under >= 0) {
                sum += uint64_t(p[pos] << 8 | p[pos + 1]);
                pos += 2;
            }
            const int over = id();
            sum += uint64_t(under + over);
            if (f & 0x10) sum += uint64_t(id());
            if (over >= 0) {
                sum += p[pos++];
                if (f & 0x10) sum += uint64_t(id());
            }
        }
    }
    return sum;
}

void BM_DecodeGroundFile(benchmark::State& state) {
    mrv::GroundTileBuilders::InitThreadLocal();
    const std::vector<uint8_t> file = FourLevelFile();
    mrv::GroundFileLevels levels;
    mrv::DecodeGroundFile(file.data(), file.size(), levels);  // rows grown once, as the task keeps them
    for (auto _ : state) {
        benchmark::DoNotOptimize(mrv::DecodeGroundFile(file.data(), file.size(), levels));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_DecodeGroundFile);

void BM_WalkGroundFileOnly(benchmark::State& state) {
    const std::vector<uint8_t> file = FourLevelFile();
    for (auto _ : state) {
        benchmark::DoNotOptimize(WalkOnly(file.data(), file.size()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_WalkGroundFileOnly);

}  // namespace

BENCHMARK_MAIN();
