// An IPv4 or IPv6 address value shared by sockets, the host resolver and the ping service.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

struct sockaddr;

namespace mrv {

class IpAddress {
public:
    enum Kind : int { kIPv4 = 0, kIPv6 = 1 };

    IpAddress() = default;
    virtual ~IpAddress() = default;
    IpAddress(const IpAddress&) = default;
    IpAddress& operator=(const IpAddress&) = default;

    // bytes: 4 bytes for IPv4, 16 for IPv6, in network order.
    static IpAddress FromBytes(Kind kind, const uint8_t* bytes);
    // Takes the address of an AF_INET or AF_INET6 socket address; false for other families.
    static bool FromSockaddr(const sockaddr* address, IpAddress& out);
    // Parses a numeric IPv4 or IPv6 text.
    static bool Parse(const char* text, IpAddress& out);

    Kind GetKind() const { return m_kind; }
    const uint8_t* Bytes() const { return m_address; }
    // Numeric text ("127.0.0.1", "::1").
    std::string ToString() const;

    bool operator==(const IpAddress& other) const;
    bool operator!=(const IpAddress& other) const { return !(*this == other); }
    bool operator<(const IpAddress& other) const;

private:
    Kind m_kind = kIPv4;
    uint8_t m_address[16] = {};
};

}  // namespace mrv
