// DecodeContainer of 4 MiB groups in each compression beside the libraries called directly on
// the same bytes, and the checked archive-index path (CRC-32, Whirlpool, container decode,
// ArchiveIndex of 60,000 groups with digests) beside OpenSSL's Whirlpool and zlib's crc32.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <lzma.h>
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/whrlpool.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "client/content/ArchiveIndex.h"
#include "client/content/Container.h"
#include "core/crypto/Whirlpool.h"
#include "core/hash/Crc32.h"
#include "peer_ratio.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Measures container decoding and archive-index loading against direct library calls on the same
// bytes. The inputs are generated from fixed seeds, compressed once and kept in function-local
// statics, which each benchmark fetches before its timed loop. One family decodes a 4 MiB text in
// three compressions; the other checks, decodes and parses a synthetic index, and also times the
// hash functions separately. Failures are reported through SkipWithError, so a broken decode
// cannot pass for a fast one.
constexpr size_t kGroupBytes = size_t(4) << 20;

// Text-like data that compresses about as game content does.
const Bytes& Plain()
{
    static const Bytes data = [] {
        std::mt19937 rng(4);
        std::vector<Bytes> words(512);
        for (Bytes& w : words) {
            // Words have 1 to 10 lowercase letters. Repeating just 512 of them gives the
            // compressors matches to find.
            w.resize(1 + rng() % 10);
            for (uint8_t& c : w) c = uint8_t('a' + rng() % 26);
        }
        Bytes out;
        out.reserve(kGroupBytes);
        while (out.size() < kGroupBytes) {
            const Bytes& w = words[rng() % words.size()];
            out.insert(out.end(), w.begin(), w.end());
            // About one separator in seven is a random byte instead of a space, which keeps the
            // text from compressing too well.
            out.push_back(rng() % 7 == 0 ? uint8_t(rng()) : ' ');
        }
        // The last word may run past the end, so the text is cut to exactly 4 MiB.
        out.resize(kGroupBytes);
        return out;
    }();
    return data;
}

void Put32(Bytes& out, uint32_t v)
{
    // Most significant byte first, the order used by both the container header and the index data.
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

Bytes Header(uint8_t kind, size_t payload, size_t plain)
{
    Bytes h{kind};
    Put32(h, uint32_t(payload));
    // Kind 0 carries no plain size, so its header has 5 bytes where the compressed kinds have 9.
    if (kind != 0) Put32(h, uint32_t(plain));
    return h;
}

Bytes GzipMember(const Bytes& data)
{
    z_stream z{};
    // Window bits 31 are 15 for a 32 KiB window plus 16, which asks zlib for a gzip header and
    // trailer.
    deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst case, so a single deflate call with Z_FINISH can complete.
    Bytes out(deflateBound(&z, uLong(data.size())) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes Bzip2Stream(const Bytes& data)
{
    // One per cent plus 600 bytes is the room bzip2 asks for so that even incompressible input
    // fits.
    Bytes out(data.size() + data.size() / 100 + 600);
    // Holds the capacity on entry and the compressed length on return.
    unsigned size = unsigned(out.size());
    BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                             const_cast<char*>(reinterpret_cast<const char*>(data.data())), unsigned(data.size()), 9, 0,
                             0);
    out.resize(size);
    return out;
}

// Properties and raw LZMA1 without end marker.
Bytes LzmaStream(const Bytes& data)
{
    lzma_options_lzma o;
    if (lzma_lzma_preset(&o, 6)) return {};
    o.ext_flags = 0;
    // The encoder is told the plain size, because with no end marker a decoder can only stop by
    // knowing it. The high half is 0 as the data is far below 4 GiB.
    o.ext_size_low = uint32_t(data.size());
    o.ext_size_high = 0;
    lzma_filter f[2] = {{LZMA_FILTER_LZMA1EXT, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&s, f) != LZMA_OK) return {};
    Bytes out(data.size() + 4096);
    s.next_in = data.data();
    s.avail_in = data.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    if (lzma_code(&s, LZMA_FINISH) != LZMA_STREAM_END) return {};
    out.resize(s.total_out);
    lzma_end(&s);
    // Packs the three LZMA settings into one byte: the preset's lc 3, lp 0 and pb 2 give (2 * 5 +
    // 0) * 9 + 3 = 93. Four little-endian bytes of dictionary size follow, making the 5-byte
    // prefix that BM_LibraryAlone reads back.
    Bytes props{uint8_t((o.pb * 5 + o.lp) * 9 + o.lc)};
    for (int i = 0; i < 4; ++i) props.push_back(uint8_t(o.dict_size >> (8 * i)));
    props.insert(props.end(), out.begin(), out.end());
    return props;
}

struct Encoded {
    Bytes gzip, bzip2, lzma;  // payloads
};

const Encoded& Streams()
{
    // Compressed on first use and then shared, so the slow encoders run once for the whole
    // program.
    static const Encoded e{GzipMember(Plain()), Bzip2Stream(Plain()), LzmaStream(Plain())};
    return e;
}

const Bytes& Payload(int kind)
{
    // The numbers match the kind byte in the container header: 1 is bzip2, 2 is gzip, and anything
    // else gets LZMA.
    return kind == 1 ? Streams().bzip2 : kind == 2 ? Streams().gzip : Streams().lzma;
}

void BM_DecodeContainer(benchmark::State& state)
{
    const int kind = int(state.range(0));
    Bytes container = Header(uint8_t(kind), Payload(kind).size(), Plain().size());
    container.insert(container.end(), Payload(kind).begin(), Payload(kind).end());
    mrv::PacketT out;
    for (auto _ : state) {
        // Starts as failed, so a decode that never writes the flag counts as an error.
        int32_t failed = 1;
        mrv::DecodeContainer(out, container.data(), container.size(), failed);
        if (failed != 0 || out.Size() != Plain().size()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.Data());
    }
    // Counts plain bytes, as BM_LibraryAlone does, so the two throughputs can be compared
    // directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Plain().size()));
}
BENCHMARK(BM_DecodeContainer)->ArgName("kind")->Arg(2)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// The libraries alone: one call each into a buffer of the known size, allocated for each group
// as the decoder does (fresh 1), or one buffer used again (fresh 0).
void BM_LibraryAlone(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const bool fresh = state.range(1) != 0;
    const Bytes& in = Payload(kind);
    std::unique_ptr<uint8_t[]> kept(new uint8_t[Plain().size()]);
    for (auto _ : state) {
        // Allocated inside the timed loop on purpose. new uint8_t[n] does not clear the memory, so
        // no zero-filling is counted; with fresh 0 this stays null and kept is used.
        std::unique_ptr<uint8_t[]> made(fresh ? new uint8_t[Plain().size()] : nullptr);
        // Gives the chosen buffer the data() and size() of a vector without a vector's
        // zero-filling.
        struct {
            uint8_t* p;
            size_t n;
            uint8_t* data() { return p; }
            size_t size() const { return n; }
        } out{fresh ? made.get() : kept.get(), Plain().size()};
        bool ok = false;
        if (kind == 2) {
            z_stream z{};
            // Negative window bits mean raw deflate, so the gzip wrapper is stepped over by hand:
            // 10 bytes of header and 8 of trailer, 18 in all. The header has no optional fields
            // because GzipMember sets none. The trailer's CRC is not checked here.
            inflateInit2(&z, -15);
            z.next_in = const_cast<Bytef*>(in.data() + 10);
            z.avail_in = uInt(in.size() - 18);
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            // The whole output has to fit in one call; anything but Z_STREAM_END counts as
            // failure.
            ok = inflate(&z, Z_FINISH) == Z_STREAM_END;
            inflateEnd(&z);
        } else if (kind == 1) {
            unsigned size = unsigned(out.size());
            ok = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &size,
                                            const_cast<char*>(reinterpret_cast<const char*>(in.data())),
                                            unsigned(in.size()), 0, 0) == BZ_OK;
        } else {
            lzma_filter f[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
            // Reads the 5 property bytes and allocates the options, which this code must free.
            lzma_properties_decode(&f[0], nullptr, in.data(), 5);
            auto* o = static_cast<lzma_options_lzma*>(f[0].options);
            // Switched to the extended LZMA1 filter, which accepts the known plain size. The
            // payload has no end marker, so plain LZMA1 would not report the end of the stream.
            f[0].id = LZMA_FILTER_LZMA1EXT;
            o->ext_flags = 0;
            o->ext_size_low = uint32_t(out.size());
            o->ext_size_high = 0;
            lzma_stream s = LZMA_STREAM_INIT;
            const bool started = lzma_raw_decoder(&s, f) == LZMA_OK;
            // Freed as soon as the decoder has been initialised, whether or not that succeeded;
            // the settings are not needed after that.
            free(o);
            s.next_in = in.data() + 5;
            s.avail_in = in.size() - 5;
            s.next_out = out.data();
            s.avail_out = out.size();
            ok = started && lzma_code(&s, LZMA_FINISH) == LZMA_STREAM_END;
            lzma_end(&s);
        }
        if (!ok) state.SkipWithError("library decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Plain().size()));
}
BENCHMARK(BM_LibraryAlone)
    ->ArgNames({"kind", "fresh"})
    ->ArgsProduct({{2, 1, 3}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

void PutSmart(Bytes& out, uint32_t v)
{
    // Values below 0x8000 take two bytes; larger ones take four with the top bit set, which tells
    // a reader the width from the first byte. So 1 is 00 01 and 60,000 is 80 00 EA 60. The value
    // must stay below 2^31.
    if (v < 0x8000) {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    } else {
        Put32(out, v | 0x80000000u);
    }
}

// A gzip index container of 60,000 groups with names and digests, one to five files each.
const Bytes& IndexContainer()
{
    static const Bytes container = [] {
        constexpr uint32_t kGroups = 60000;
        std::mt19937 rng(60);
        Bytes data{7};
        Put32(data, 1);
        data.push_back(1 | 2);
        PutSmart(data, kGroups);
        // Group ids are stored as differences: 0 and then 1 each time gives 0 to 59,999, the
        // highest id BM_CheckedIndexPath expects.
        for (uint32_t g = 0; g < kGroups; ++g) PutSmart(data, g == 0 ? 0 : 1);
        for (uint32_t g = 0; g < kGroups; ++g) Put32(data, rng());
        for (uint32_t g = 0; g < kGroups; ++g) Put32(data, rng());
        // 64 random bytes per group, 3,840,000 in all. They hardly compress, so they make up most
        // of the container.
        for (uint32_t g = 0; g < kGroups * 64; ++g) data.push_back(uint8_t(rng()));
        for (uint32_t g = 0; g < kGroups; ++g) Put32(data, rng() % 100);
        std::vector<uint32_t> counts(kGroups);
        for (uint32_t& c : counts) {
            // The counts are kept because the file ids written next need the same number for each
            // group.
            c = 1 + rng() % 5;
            PutSmart(data, c);
        }
        for (uint32_t g = 0; g < kGroups; ++g) {
            // File ids are differences too, restarting at 0 in each group. Three files are 0, 1, 2
            // in most groups, but 0, 2, 4 when g is a multiple of 7, so some groups have gaps.
            for (uint32_t f = 0; f < counts[g]; ++f) PutSmart(data, f == 0 ? 0 : 1 + (g % 7 == 0));
        }
        const Bytes gz = GzipMember(data);
        Bytes out = Header(2, gz.size(), data.size());
        out.insert(out.end(), gz.begin(), gz.end());
        return out;
    }();
    return container;
}

void BM_CheckedIndexPath(benchmark::State& state)
{
    const Bytes& container = IndexContainer();
    // The reference CRC and digest come from the same functions the loop calls, so the comparisons
    // add their cost to the path but do not test the hashes against another implementation.
    const uint32_t crc = mrv::Crc32Update(container.data(), container.size(), 0xFFFFFFFFu);
    uint8_t expected[64];
    mrv::Whirlpool::Digest(container.data(), container.size(), expected);
    mrv::Array<uint8_t> digest;
    (void)digest.Resize(64, mrv::kArrayReallocate);
    std::memcpy(digest.Data(), expected, 64);
    for (auto _ : state) {
        uint8_t got[64];
        if (mrv::Crc32Update(container.data(), container.size(), 0xFFFFFFFFu) != crc) state.SkipWithError("crc");
        mrv::Whirlpool::Digest(container.data(), container.size(), got);
        if (std::memcmp(got, expected, 64) != 0) state.SkipWithError("digest");
        mrv::PacketT data;
        int32_t failed = 1;
        mrv::DecodeContainer(data, container.data(), container.size(), failed);
        mrv::ArchiveIndex index(crc, digest, data);
        // Checks the outcome of the decode and the parse together; the highest group id shows that
        // the id differences were summed correctly.
        if (failed != 0 || !index.IsLoaded() || index.maxGroupId != 59999) state.SkipWithError("index");
        benchmark::DoNotOptimize(index.groupVersions.Data());
    }
    // Counts the bytes of the compressed container, which are what the hashes read, and not the
    // decoded size.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(container.size()));
}
BENCHMARK(BM_CheckedIndexPath)->Unit(benchmark::kMillisecond);

void BM_IndexPathParts(benchmark::State& state)
{
    // Fetched before the loop, so that building and compressing the index is not timed.
    const Bytes& container = IndexContainer();
    const int part = int(state.range(0));
    for (auto _ : state) {
        uint8_t digest[64];
        if (part == 0) {
            benchmark::DoNotOptimize(mrv::Crc32Update(container.data(), container.size(), 0xFFFFFFFFu));
        } else if (part == 1) {
            benchmark::DoNotOptimize(crc32(0, container.data(), uInt(container.size())));
        } else if (part == 2) {
            mrv::Whirlpool::Digest(container.data(), container.size(), digest);
        } else {
            WHIRLPOOL(container.data(), container.size(), digest);
        }
        benchmark::DoNotOptimize(digest[0]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(container.size()));
}
// 0: our CRC-32, 1: zlib's crc32, 2: our Whirlpool, 3: OpenSSL's WHIRLPOOL.
BENCHMARK(BM_IndexPathParts)->ArgName("part")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The index's CRC-32 beside zlib's crc32 (Whirlpool beside OpenSSL: util_bench).
void BM_IndexCrc32BesideZlib(benchmark::State& state)
{
    const Bytes& container = IndexContainer();
    // zlib applies its initial inversion internally and so starts from 0, while Crc32Update is
    // handed 0xFFFFFFFF. Both sides read the same bytes, and their results are not compared.
    mrv::bench::RunBesidePeer(
        state, 1,
        [&] { benchmark::DoNotOptimize(mrv::Crc32Update(container.data(), container.size(), 0xFFFFFFFFu)); },
        [&] { benchmark::DoNotOptimize(crc32(0, container.data(), uInt(container.size()))); });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(container.size()));
}
BENCHMARK(BM_IndexCrc32BesideZlib)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
