// Decoding a 20,000-triangle one-part model file beside a plain loop that walks the same bytes
// by the file layout and copies each block into preallocated arrays.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/peer_ratio.h"
#include "client/renderer/models/Model.h"
#include "core/container/Packet.h"

namespace {

// Builds one synthetic model file in memory and times two readers over the same bytes:
// Model::BuildParts, and PlainWalk as the peer. GridModelFile and PlainWalk each spell out the
// block order by hand, so a change to one must be made in the other. PlainArrays is sized before
// timing starts, which leaves the peer with only pointer steps and copies.
constexpr uint32_t kSide = 100;  // 100 x 100 quads: 20,000 triangles, 101 x 101 vertices

// Low byte first; bits above the sixteenth are dropped, so each count passed in must stay at or
// below 65535.
void Le16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Colours, alphas and bone labels; index lists of the full mesh, half and a quarter of it.
std::vector<uint8_t> GridModelFile()
{
    // The index count is 6 * kSide * kSide and is stored in 16 bits: 60000 at 100, while a side of
    // 105 would give 66150 and wrap.
    const uint32_t row = kSide + 1;
    const uint32_t v = row * row;
    std::vector<uint16_t> triangles;
    for (uint32_t r = 0; r < kSide; ++r) {
        for (uint32_t c = 0; c < kSide; ++c) {
            // For r = 0, c = 0 the quad has a = 0 and yields the triangles 0, 101, 1 and 1, 101,
            // 102.
            const uint16_t a = uint16_t(r * row + c);
            for (uint16_t i : {a, uint16_t(a + row), uint16_t(a + 1), uint16_t(a + 1), uint16_t(a + row), uint16_t(a + row + 1)}) {
                triangles.push_back(i);
            }
        }
    }
    const uint32_t n = uint32_t(triangles.size() / 3);
    std::vector<uint8_t> f = {0, 0, 0, 1, 0, 0, 0, 0};
    f.insert(f.end(), {0x0B, 0, 0, 0, 3, 2, 0});  // colours, alphas, bone labels; priority 3, material 2
    Le16(f, n);
    for (uint32_t t = 0; t < n; ++t) Le16(f, (t * 37) & 0xFFFF);
    for (uint32_t t = 0; t < n; ++t) f.push_back(uint8_t(t));
    f.push_back(3);
    // Dividing before multiplying by 3 keeps whole triangles: 60000, 30000 and 15000 indices.
    for (size_t count : {triangles.size(), triangles.size() / 6 * 3, triangles.size() / 12 * 3}) {
        Le16(f, uint32_t(count));
        for (size_t i = 0; i < count; ++i) Le16(f, triangles[i]);
    }
    Le16(f, v);
    for (uint32_t j = 0; j < v; ++j) {
        Le16(f, (j % row) * 16);
        Le16(f, 0);
        Le16(f, (j / row) * 16);
    }
    for (uint32_t j = 0; j < v; ++j) f.insert(f.end(), {0, 127, 0});
    for (uint32_t j = 0; j < v; ++j) f.insert(f.end(), {127, 0, 0, 127});
    for (uint32_t j = 0; j < v; ++j) f.insert(f.end(), {0x38, 0x00, 0x3C, 0x00});
    for (uint32_t j = 0; j < v; ++j) Le16(f, j % 24);
    return f;
}

// The peer: the layout walked with fixed-size block copies into arrays sized once.
struct PlainArrays {
    std::vector<uint16_t> colours, lists[5], positions, bones, texCoords;
    std::vector<uint8_t> alphas, normals, tangents;
    // n is the triangle count and v the vertex count; each list has room for the full mesh's 3 * n
    // indices.
    explicit PlainArrays(size_t n, size_t v)
        : colours(n), positions(3 * v), bones(v), texCoords(2 * v), alphas(n), normals(3 * v), tangents(4 * v)
    {
        for (auto& l : lists) l.resize(3 * n);
    }
};

// Nothing is checked against the file's end or the array sizes, so the arrays must be built for
// this file's counts and the file may hold at most five index lists.
void PlainWalk(const std::vector<uint8_t>& f, PlainArrays& a)
{
    const uint8_t* p = f.data() + 8;
    auto u16 = [&] {
        const uint16_t v = uint16_t(p[0] | (p[1] << 8));
        p += 2;
        return v;
    };
    auto copy = [&](void* out, size_t bytes) {
        std::memcpy(out, p, bytes);
        p += bytes;
    };
    // Steps over the seven part bytes that precede the triangle count.
    p += 7;
    const uint16_t n = u16();
    copy(a.colours.data(), 2u * n);
    copy(a.alphas.data(), n);
    const uint8_t lists = *p++;
    for (uint32_t k = 0; k < lists; ++k) {
        const uint16_t count = u16();
        copy(a.lists[k].data(), 2u * count);
    }
    const uint16_t v = u16();
    copy(a.positions.data(), 6u * v);
    copy(a.normals.data(), 3u * v);
    copy(a.tangents.data(), 4u * v);
    copy(a.texCoords.data(), 4u * v);
    copy(a.bones.data(), 2u * v);
    benchmark::DoNotOptimize(a.bones.data());
}

void BM_ModelFileDecodeBesidePlainWalk(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = GridModelFile();
    mrv::PacketT file(bytes.size());
    std::memcpy(file.Data(), bytes.data(), bytes.size());
    mrv::Model model;
    // 20000 is 2 * kSide * kSide and has to follow kSide if that changes.
    PlainArrays arrays(20000, (kSide + 1) * (kSide + 1));
    bool ok = true;
    mrv::bench::RunBesidePeer(
        state, 4,
        [&] {
            // BuildParts stands left of the && so that it still runs after an earlier failure, and
            // one failure keeps ok false.
            ok = model.BuildParts(file) && ok;
            benchmark::DoNotOptimize(model.parts.data());
        },
        [&] { PlainWalk(bytes, arrays); });
    if (!ok) state.SkipWithError("the model file did not decode");
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_ModelFileDecodeBesidePlainWalk)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
