// Font::WrapLines on DejaVu Sans 13: thirty "<br>"-ended lines of 511 bytes (the most the line
// list holds in place) and a paragraph of words wrapped at 200 pixels, each with the heap calls
// one wrap makes (allocs_per_wrap, counted through the allocator stack); beside them the thirty
// lines copied into a std::vector<std::string>, the form the list had before.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/FreeTypeContext.h"
#include "core/container/Packet.h"
#include "heap/tests/AllocationCounter.h"

using namespace mrv;

namespace {

FontFace* g_face = nullptr;

std::string ThirtyLines()
{
    std::string text;
    for (int i = 0; i < 30; ++i) text += std::string(507, char('a' + i % 26)) + "<br>";
    return text;
}

std::string Paragraph()
{
    std::string text;
    for (int i = 0; i < 60; ++i) text += (i % 7 == 0 ? "<col=ffff00>lantern</col> " : "the bridge ");
    return text;
}

// Runs body once an iteration and reports its heap calls per call.
template <typename Body>
void CountedLoop(benchmark::State& state, Body&& body)
{
    body();  // a first call outside the count, as a list reused frame after frame
    int64_t calls = 0;
    for (auto _ : state) {
        test::AllocationCounter counter;
        counter.Start();
        body();
        calls += counter.Stop();
    }
    state.counters["allocs_per_wrap"] = double(calls) / double(state.iterations());
}

void WrapInto(TextLines& lines, const std::string& text, int32_t width)
{
    Font::WrapLines(lines, reinterpret_cast<const uint8_t*>(text.data()), text.size(), *g_face, width, true, false);
    benchmark::DoNotOptimize(lines.size());
}

void BM_WrapThirtyLinesOf511Bytes(benchmark::State& state)
{
    const std::string text = ThirtyLines();
    CountedLoop(state, [&] {
        TextLines lines;
        WrapInto(lines, text, 0);
    });
}
BENCHMARK(BM_WrapThirtyLinesOf511Bytes);

void BM_WrapParagraphAt200Pixels(benchmark::State& state)
{
    const std::string text = Paragraph();
    size_t count = 0;
    CountedLoop(state, [&] {
        TextLines lines;
        WrapInto(lines, text, 200);
        count = lines.size();
    });
    state.counters["lines"] = double(count);
}
BENCHMARK(BM_WrapParagraphAt200Pixels);

void BM_ThirtyLinesAsStrings(benchmark::State& state)
{
    const std::string text = ThirtyLines();
    CountedLoop(state, [&] {
        TextLines lines;
        WrapInto(lines, text, 0);
        std::vector<std::string> copies;
        for (std::string_view line : lines) copies.emplace_back(line);
        benchmark::DoNotOptimize(copies.data());
    });
}
BENCHMARK(BM_ThirtyLinesAsStrings);

}  // namespace

int main(int argc, char** argv)
{
    FreeTypeLibrary library;
    if (!CreateFreeTypeLibrary(library)) return 2;
    FontFace face;
    const uint8_t recordBytes[] = {2, 0, 0, 0, 0, 13};
    PacketT record(sizeof recordBytes);
    std::memcpy(record.Data(), recordBytes, sizeof recordBytes);
    if (!face.Decode(100, record)) return 2;
    std::ifstream in(MRV_DEJAVU_SANS, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto bytes = std::make_shared<PacketT>(file.size());
    std::memcpy(bytes->Data(), file.data(), file.size());
    face.InstallFace(FreeTypeFace::Open(library, 0, bytes, 13));
    face.BuildGlyphs();
    g_face = &face;
    if (!test::AllocationCounter::Available()) return 3;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
