// The launcher pipe's frame decoder over arbitrary streams. The first byte seeds how the rest
// (the stream) is cut into chunks; the stream is fed whole, byte by byte, in those chunks and
// through the decoder's own room the way the pipe reader fills it. Every way must give the
// frames a plain walk over the length prefixes finds, and account for every byte.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "net/launcher/LauncherFrame.h"

namespace {

struct Frame {
    size_t offset;  // of the payload in the stream
    size_t length;
};

struct Decoded {
    std::vector<std::vector<uint8_t>> frames;
    size_t consumed = 0;
    size_t pending = 0;
};

// Complete frames by their prefixes alone; the bytes after the last one are a partial frame.
std::vector<Frame> Walk(const uint8_t* stream, size_t size, size_t& tail) {
    std::vector<Frame> frames;
    size_t at = 0;
    while (size - at >= 2) {
        const size_t length = size_t(stream[at]) | size_t(stream[at + 1]) << 8;
        if (size - at - 2 < length) {
            break;
        }
        frames.push_back({at + 2, length});
        at += 2 + length;
    }
    tail = size - at;
    return frames;
}

void TakeReady(mrv::LauncherFrameDecoder& decoder, Decoded& out) {
    while (decoder.HasFrame()) {
        MRV_FUZZ_CHECK(decoder.SpaceSize() == 0);
        MRV_FUZZ_CHECK(decoder.InPayload());
        mrv::PacketT frame = decoder.TakeFrame();
        MRV_FUZZ_CHECK(frame.position == 0 && !frame.Failed());
        MRV_FUZZ_CHECK(decoder.Pending() == 0 && !decoder.InPayload() && !decoder.HasFrame());
        out.frames.emplace_back(frame.Data(), frame.Data() + frame.Size());
    }
}

// Feeds the stream in chunks of the sizes next() gives (at least 1).
template <typename Next>
Decoded FeedChunks(const uint8_t* stream, size_t size, Next next) {
    mrv::LauncherFrameDecoder decoder;
    Decoded out;
    size_t at = 0;
    while (at < size) {
        size_t chunk = next();
        if (chunk > size - at) {
            chunk = size - at;
        }
        // An exact-size copy: ASan sees any read past the chunk.
        const std::vector<uint8_t> bytes(stream + at, stream + at + chunk);
        size_t used = 0;
        while (used < chunk) {
            const size_t before = decoder.Pending();
            const size_t took = decoder.Feed(bytes.data() + used, chunk - used);
            MRV_FUZZ_CHECK(took <= chunk - used);
            MRV_FUZZ_CHECK(decoder.Pending() == before + took);
            // Feed stops only at the end of its input or of a frame.
            MRV_FUZZ_CHECK(took == chunk - used || decoder.HasFrame());
            used += took;
            out.consumed += took;
            TakeReady(decoder, out);
        }
        at += chunk;
    }
    out.pending = decoder.Pending();
    return out;
}

// Fills the decoder's room directly, never more than it offers, as the pipe reader does.
Decoded FillRoom(const uint8_t* stream, size_t size, uint32_t seed) {
    mrv::LauncherFrameDecoder decoder;
    Decoded out;
    size_t at = 0;
    while (at < size) {
        const size_t room = decoder.SpaceSize();
        MRV_FUZZ_CHECK(room > 0);
        MRV_FUZZ_CHECK(room <= (decoder.InPayload() ? size_t(65535) : size_t(2)));
        seed = seed * 1103515245u + 12345u;
        size_t count = 1 + (seed >> 8) % room;
        if (count > size - at) {
            count = size - at;
        }
        std::memcpy(decoder.Space(), stream + at, count);
        decoder.Commit(count);
        at += count;
        out.consumed += count;
        TakeReady(decoder, out);
    }
    out.pending = decoder.Pending();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const uint32_t seed = data[0];
    const std::vector<uint8_t> copy(data + 1, data + size);
    const uint8_t* stream = copy.data();
    const size_t length = copy.size();

    size_t tail = 0;
    const std::vector<Frame> expected = Walk(stream, length, tail);

    uint32_t state = seed | 0x100;
    const Decoded runs[] = {
        FeedChunks(stream, length, [&] { return length; }),
        FeedChunks(stream, length, [] { return size_t(1); }),
        FeedChunks(stream, length, [&] {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // Mostly small chunks, now and then one that spans frames.
            return (state & 7) == 0 ? size_t(state >> 16) : size_t(1 + (state >> 8) % 7);
        }),
        FillRoom(stream, length, seed),
    };
    for (const Decoded& run : runs) {
        MRV_FUZZ_CHECK(run.consumed == length);
        MRV_FUZZ_CHECK(run.pending == tail);
        MRV_FUZZ_CHECK(run.frames.size() == expected.size());
        size_t framed = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            MRV_FUZZ_CHECK(run.frames[i].size() == expected[i].length);
            MRV_FUZZ_CHECK(expected[i].length == 0 ||
                           std::memcmp(run.frames[i].data(), stream + expected[i].offset, expected[i].length) == 0);
            framed += 2 + run.frames[i].size();
        }
        MRV_FUZZ_CHECK(framed + run.pending == length);
        MRV_FUZZ_CHECK(run.frames == runs[0].frames);
    }
    return 0;
}
