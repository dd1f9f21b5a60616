// The launcher frame decoder on its own: frames out of a byte stream however it is cut, and
// never a byte taken past the end of the current frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "net/launcher/LauncherFrame.h"

namespace mrv {
namespace {

// Builds byte streams of length-prefixed frames and checks that LauncherFrameDecoder gives the
// same payloads back. A frame is a two-byte length, low byte first, and then the payload: 300
// bytes start with 0x2C 0x01, and 65535 is the most the length can say. The decoder offers room
// for just the missing part of the header or payload, filled through Feed or through Space and
// Commit. A finished frame has to be taken before more bytes go in.
std::vector<uint8_t> Frame(const std::string& payload) {
    std::vector<uint8_t> out(2 + payload.size());
    out[0] = uint8_t(payload.size());
    out[1] = uint8_t(payload.size() >> 8);
    std::memcpy(out.data() + 2, payload.data(), payload.size());
    return out;
}

TEST(LauncherFrameDecoderTest, SameFramesForEveryChunking) {
    std::vector<uint8_t> stream;
    for (const std::string& p : {std::string("abc"), std::string(), std::string(300, 'x'), std::string("z")}) {
        const std::vector<uint8_t> f = Frame(p);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    stream.push_back(9);  // the first byte of a frame still on its way

    // The stream is 5 + 2 + 302 + 3 + 1 = 313 bytes. Chunks of 1 split the headers, 7 ends right
    // after the empty frame, and 256 ends inside the long payload.
    for (const size_t chunk : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(256), stream.size()}) {
        LauncherFrameDecoder decoder;
        std::vector<std::string> frames;
        size_t at = 0;
        while (at < stream.size()) {
            const size_t n = std::min(chunk, stream.size() - at);
            size_t used = 0;
            while (used < n) {
                // Feed stops at the end of a frame and returns what it used. The frame is taken
                // before the next call; with one still waiting Feed would return 0 and this loop
                // would not end.
                used += decoder.Feed(stream.data() + at + used, n - used);
                while (decoder.HasFrame()) {
                    const PacketT f = decoder.TakeFrame();
                    EXPECT_EQ(f.position, 0u);
                    frames.emplace_back(reinterpret_cast<const char*>(f.Data()), f.Size());
                }
            }
            at += n;
        }
        const std::vector<std::string> expected{"abc", "", std::string(300, 'x'), "z"};
        EXPECT_EQ(frames, expected) << "chunk " << chunk;
        // The lone trailing byte is kept as half a header.
        EXPECT_EQ(decoder.Pending(), 1u) << "chunk " << chunk;
        EXPECT_FALSE(decoder.InPayload());
    }
}

TEST(LauncherFrameDecoderTest, RoomEndsWithTheFrame) {
    LauncherFrameDecoder decoder;
    EXPECT_EQ(decoder.SpaceSize(), 2u);
    const uint8_t next[] = {0xFF, 0xFF, 1, 2, 3};  // a full-size frame, then more
    EXPECT_EQ(decoder.Feed(next, 1), 1u);
    EXPECT_EQ(decoder.SpaceSize(), 1u);
    EXPECT_EQ(decoder.Feed(next + 1, 1), 1u);
    ASSERT_TRUE(decoder.InPayload());
    EXPECT_EQ(decoder.SpaceSize(), 65535u);

    std::vector<uint8_t> body(65535 + 3, 0x5A);
    EXPECT_EQ(decoder.Feed(body.data(), body.size()), 65535u);  // the 3 bytes after stay out
    ASSERT_TRUE(decoder.HasFrame());
    // A finished frame leaves no room, so nothing of the next one is accepted until TakeFrame.
    EXPECT_EQ(decoder.SpaceSize(), 0u);
    EXPECT_EQ(decoder.Feed(body.data(), body.size()), 0u);
    EXPECT_EQ(decoder.TakeFrame().Size(), 65535u);

    // Filling the room directly, as the pipe reader does.
    const uint8_t header[] = {2, 0};
    std::memcpy(decoder.Space(), header, 2);
    decoder.Commit(2);
    ASSERT_EQ(decoder.SpaceSize(), 2u);
    decoder.Space()[0] = 'o';
    decoder.Commit(1);
    EXPECT_FALSE(decoder.HasFrame());
    // Commit moved the room on by one byte, so index 0 is now the second payload byte.
    decoder.Space()[0] = 'k';
    decoder.Commit(1);
    ASSERT_TRUE(decoder.HasFrame());
    const PacketT ok = decoder.TakeFrame();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ok.Data()), ok.Size()), "ok");
}

TEST(LauncherFrameDecoderDeathTest, OverfillAndEarlyTakeAreFatal) {
    // Each death statement runs in a child process, so both begin with this untouched decoder:
    // room for 2 header bytes and no frame.
    LauncherFrameDecoder decoder;
    EXPECT_DEATH(decoder.Commit(3), "more than its room");
    EXPECT_DEATH(decoder.TakeFrame(), "before it was complete");
}

}  // namespace
}  // namespace mrv
