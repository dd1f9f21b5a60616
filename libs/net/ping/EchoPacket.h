// ICMP echo request encoding and reply matching.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mrv {

inline constexpr size_t kEchoRequestSize = 64;
inline constexpr size_t kEchoReceiveSize = 192;

// RFC 1071 Internet checksum over data, as stored in the packet (already in network order).
uint16_t InternetChecksum(const uint8_t* data, size_t size);

// Type 8, code 0, checksum, identifier and sequence in the machine's byte order, 56 zero bytes.
void BuildEchoRequest(uint8_t (&out)[kEchoRequestSize], uint16_t identifier, uint16_t sequence);

// True when the datagram is an echo reply carrying identifier and sequence. Accepts both the
// form with the 20-byte IPv4 header in front and the bare ICMP message that Linux datagram
// sockets deliver (told apart by the IP version nibble: an ICMP reply starts with type 0).
bool MatchEchoReply(const uint8_t* data, size_t size, uint16_t identifier, uint16_t sequence);

// Process-wide sequence counter: returns the current value and advances it (65535 -> 0).
uint16_t NextEchoSequence();
// Test hook: sets the next value NextEchoSequence returns.
void SetNextEchoSequence(uint16_t value);

}  // namespace mrv
