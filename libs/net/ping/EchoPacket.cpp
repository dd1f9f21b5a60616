// ICMP echo request encoding and reply matching.
#include "net/ping/EchoPacket.h"

#include <atomic>
#include <cstring>

namespace mrv {

namespace {
// Builds echo requests and recognises their replies by identifier and sequence. Both fields are
// copied in and out in native byte order, so they compare equal without swapping, while the
// checksum is computed on big-endian pairs and stored high byte first. The shared atomic counter
// gives concurrent callers different sequences until it wraps.
std::atomic<uint16_t> g_sequence{0};

uint16_t LoadNative16(const uint8_t* p) {
    uint16_t v = 0;
    std::memcpy(&v, p, 2);
    return v;
}
}  // namespace

uint16_t InternetChecksum(const uint8_t* data, size_t size) {
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < size; i += 2) {
        sum += uint32_t(data[i]) << 8 | data[i + 1];
    }
    // An odd last byte counts as the high half of a pair padded with zero.
    if (i < size) {
        sum += uint32_t(data[i]) << 8;
    }
    // One fold can carry again: 0x1FFFF becomes 0x10000, then 1.
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return uint16_t(~sum);
}

void BuildEchoRequest(uint8_t (&out)[kEchoRequestSize], uint16_t identifier, uint16_t sequence) {
    std::memset(out, 0, sizeof out);
    out[0] = 8;
    out[1] = 0;
    std::memcpy(out + 4, &identifier, 2);
    std::memcpy(out + 6, &sequence, 2);
    // The checksum field must still be zero here, which the memset ensures.
    const uint16_t sum = InternetChecksum(out, sizeof out);
    out[2] = uint8_t(sum >> 8);
    out[3] = uint8_t(sum);
}

bool MatchEchoReply(const uint8_t* data, size_t size, uint16_t identifier, uint16_t sequence) {
    size_t icmp = 0;
    if (size >= 1 && (data[0] >> 4) == 4) {
        // The low nibble counts 4-byte words: 0x45 gives 20, so at least 28 bytes are needed.
        icmp = size_t(data[0] & 0x0F) * 4;
        if (icmp < 20) {
            return false;
        }
    }
    if (size < icmp + 8) {
        return false;
    }
    return data[icmp] == 0 && LoadNative16(data + icmp + 6) == sequence &&
           LoadNative16(data + icmp + 4) == identifier;
}

uint16_t NextEchoSequence() {
    return g_sequence.fetch_add(1);
}

void SetNextEchoSequence(uint16_t value) {
    g_sequence.store(value);
}

}  // namespace mrv
