// Splits the launcher pipe's byte stream into frames: a 16-bit little-endian payload length,
// then that many payload bytes. The pipe reader fills it straight from the descriptor; the
// decoder knows nothing of descriptors, so it can be driven from any buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/container/Packet.h"

namespace mrv {

class LauncherFrameDecoder {
public:
    static constexpr size_t kHeaderSize = 2;

    // Where the next stream bytes go and how many fit there. The room never reaches past the
    // end of the current frame, so a reader that fills no more than this leaves the next
    // frame's bytes in the pipe. No room while a complete frame waits to be taken.
    uint8_t* Space();
    size_t SpaceSize() const;
    // Records count bytes written at Space(); count must fit in SpaceSize().
    void Commit(size_t count);
    // Copies bytes in up to the end of the current frame; returns how many it took.
    size_t Feed(const uint8_t* data, size_t size);

    // A complete frame waits (a zero-length one too).
    bool HasFrame() const { return m_haveLength && m_payloadGot == m_length; }
    // The length of the current frame is known: its payload is being read.
    bool InPayload() const { return m_haveLength; }
    // Bytes of the current frame taken so far, length included; 0 at a frame boundary.
    size_t Pending() const { return m_headerGot + m_payloadGot; }

    // Hands over the waiting frame (count N, position 0) and starts the next one.
    PacketT TakeFrame();

private:
    uint8_t m_header[kHeaderSize] = {};
    size_t m_headerGot = 0;
    bool m_haveLength = false;
    size_t m_length = 0;
    size_t m_payloadGot = 0;
    PacketT m_payload;
};

}  // namespace mrv
