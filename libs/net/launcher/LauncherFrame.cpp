// The launcher frame decoder.
#include "net/launcher/LauncherFrame.h"

#include <cstring>
#include <utility>

#include "core/assert/Assert.h"

namespace mrv {

// Assembles each frame in two phases, length bytes then payload, with m_haveLength choosing which
// buffer and room the next bytes use. A filler writes at most SpaceSize() bytes at Space() and
// then calls Commit, which turns to the payload once both length bytes are in; Feed runs that
// cycle over a buffer. A complete frame leaves no room until TakeFrame resets the state.
uint8_t* LauncherFrameDecoder::Space() {
    if (!m_haveLength) {
        return m_header + m_headerGot;
    }
    return m_payload.Data() + m_payloadGot;
}

size_t LauncherFrameDecoder::SpaceSize() const {
    if (!m_haveLength) {
        return kHeaderSize - m_headerGot;
    }
    return m_length - m_payloadGot;
}

void LauncherFrameDecoder::Commit(size_t count) {
    MRV_CHECK_MSG(count <= SpaceSize(), "launcher frame decoder given more than its room");
    if (m_haveLength) {
        m_payloadGot += count;
        return;
    }
    m_headerGot += count;
    if (m_headerGot == kHeaderSize) {
        // Low byte first: 0x34 0x12 gives 0x1234, a payload of 4660 bytes.
        m_length = size_t(m_header[0]) | size_t(m_header[1]) << 8;
        m_haveLength = true;
        m_payloadGot = 0;
        // One allocation per frame, sized by its length; an empty frame needs none.
        m_payload = m_length > 0 ? PacketT(m_length) : PacketT();
    }
}

size_t LauncherFrameDecoder::Feed(const uint8_t* data, size_t size) {
    size_t taken = 0;
    while (taken < size && !HasFrame()) {
        // For 02 00 AA BB 05 the passes take 2 and 2 bytes, and the result 4 leaves 05 to the
        // caller.
        const size_t room = SpaceSize();
        const size_t count = size - taken < room ? size - taken : room;
        std::memcpy(Space(), data + taken, count);
        Commit(count);
        taken += count;
    }
    return taken;
}

PacketT LauncherFrameDecoder::TakeFrame() {
    MRV_CHECK_MSG(HasFrame(), "launcher frame taken before it was complete");
    PacketT frame = std::move(m_payload);
    m_payload = PacketT();
    m_headerGot = 0;
    m_haveLength = false;
    m_length = 0;
    m_payloadGot = 0;
    return frame;
}

}  // namespace mrv
