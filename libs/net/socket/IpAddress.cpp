// IpAddress conversions and ordering.
#include "net/socket/IpAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace mrv {

// Converts addresses between raw bytes, socket addresses and text, and compares them. FromSockaddr
// and Parse both build their result through FromBytes, so the kind and the byte count go together.
// The bytes stay in network order throughout, and a false return leaves out unchanged.
IpAddress IpAddress::FromBytes(Kind kind, const uint8_t* bytes) {
    IpAddress a;
    a.m_kind = kind;
    // An IPv4 value fills the first 4 bytes; the other 12 keep their zeros.
    std::memcpy(a.m_address, bytes, kind == kIPv4 ? 4 : 16);
    return a;
}

bool IpAddress::FromSockaddr(const sockaddr* address, IpAddress& out) {
    if (address == nullptr) {
        return false;
    }
    if (address->sa_family == AF_INET) {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(address);
        out = FromBytes(kIPv4, reinterpret_cast<const uint8_t*>(&in4->sin_addr));
        return true;
    }
    if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        out = FromBytes(kIPv6, reinterpret_cast<const uint8_t*>(&in6->sin6_addr));
        return true;
    }
    return false;
}

bool IpAddress::Parse(const char* text, IpAddress& out) {
    uint8_t bytes[16] = {};
    // A text is valid in at most one of the two families, so trying IPv4 first can't hide an IPv6
    // address.
    if (inet_pton(AF_INET, text, bytes) == 1) {
        out = FromBytes(kIPv4, bytes);
        return true;
    }
    if (inet_pton(AF_INET6, text, bytes) == 1) {
        out = FromBytes(kIPv6, bytes);
        return true;
    }
    return false;
}

std::string IpAddress::ToString() const {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(m_kind == kIPv4 ? AF_INET : AF_INET6, m_address, text, sizeof text);
    return text;
}

bool IpAddress::operator==(const IpAddress& other) const {
    if (m_kind != other.m_kind) {
        return false;
    }
    return std::memcmp(m_address, other.m_address, m_kind == kIPv4 ? 4 : 16) == 0;
}

bool IpAddress::operator<(const IpAddress& other) const {
    if (m_kind != other.m_kind) {
        // Every IPv4 address sorts before every IPv6 address.
        return m_kind < other.m_kind;
    }
    if (m_kind == kIPv4) {
        uint32_t a = 0;
        uint32_t b = 0;
        std::memcpy(&a, m_address, 4);
        std::memcpy(&b, other.m_address, 4);
        return a < b;
    }
    for (int i = 0; i < 8; ++i) {
        // Two bytes form one 16-bit group, high byte first: 0x20 and 0x01 give 0x2001. The first
        // differing group decides.
        const unsigned a = unsigned(m_address[2 * i]) << 8 | m_address[2 * i + 1];
        const unsigned b = unsigned(other.m_address[2 * i]) << 8 | other.m_address[2 * i + 1];
        if (a != b) {
            return a < b;
        }
    }
    return false;
}

}  // namespace mrv
