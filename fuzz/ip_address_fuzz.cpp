// Numeric address parsing over arbitrary texts, and address values built from the input's
// bytes. Whatever parses prints back as text that parses to the same address; every address
// of either kind survives text and socket-address round trips; the ordering stays a strict
// total order with every IPv4 address before every IPv6 one.
#include <cstdint>
#include <cstring>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>

#include "fuzz/FuzzCheck.h"
#include "net/socket/IpAddress.h"

namespace {

using mrv::IpAddress;

size_t AddressSize(const IpAddress& a) {
    return a.GetKind() == IpAddress::kIPv4 ? 4 : 16;
}

void CheckTextRoundTrip(const IpAddress& a) {
    const std::string text = a.ToString();
    MRV_FUZZ_CHECK(!text.empty());
    IpAddress back;
    MRV_FUZZ_CHECK(IpAddress::Parse(text.c_str(), back));
    MRV_FUZZ_CHECK(back == a && !(back != a));
    MRV_FUZZ_CHECK(back.GetKind() == a.GetKind());
    MRV_FUZZ_CHECK(std::memcmp(back.Bytes(), a.Bytes(), AddressSize(a)) == 0);
    MRV_FUZZ_CHECK(back.ToString() == text);
    if (a.GetKind() == IpAddress::kIPv4) {
        MRV_FUZZ_CHECK(text.find(':') == std::string::npos);
    } else {
        MRV_FUZZ_CHECK(text.find(':') != std::string::npos);
    }
}

void CheckSockaddrRoundTrip(const IpAddress& a) {
    IpAddress back;
    if (a.GetKind() == IpAddress::kIPv4) {
        sockaddr_in in4{};
        in4.sin_family = AF_INET;
        std::memcpy(&in4.sin_addr, a.Bytes(), 4);
        MRV_FUZZ_CHECK(IpAddress::FromSockaddr(reinterpret_cast<const sockaddr*>(&in4), back));
    } else {
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        std::memcpy(&in6.sin6_addr, a.Bytes(), 16);
        MRV_FUZZ_CHECK(IpAddress::FromSockaddr(reinterpret_cast<const sockaddr*>(&in6), back));
    }
    MRV_FUZZ_CHECK(back == a);
}

void CheckOrder(const IpAddress& a, const IpAddress& b) {
    MRV_FUZZ_CHECK(!(a < a));
    const bool less = a < b;
    const bool greater = b < a;
    MRV_FUZZ_CHECK(!(less && greater));
    MRV_FUZZ_CHECK((a == b) == (!less && !greater));
    if (a.GetKind() != b.GetKind()) {
        MRV_FUZZ_CHECK(less == (a.GetKind() == IpAddress::kIPv4));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The parser reads a C string: the text ends at the first NUL.
    const char* chars = reinterpret_cast<const char*>(data);
    const std::string text(chars, strnlen(chars, size));
    IpAddress parsed;
    const bool ok = IpAddress::Parse(text.c_str(), parsed);
    if (ok) {
        // Dotted quads only for IPv4; IPv6 texts always hold a ':'.
        if (parsed.GetKind() == IpAddress::kIPv4) {
            MRV_FUZZ_CHECK(text.find(':') == std::string::npos && text.find('.') != std::string::npos);
        } else {
            MRV_FUZZ_CHECK(text.find(':') != std::string::npos);
        }
        CheckTextRoundTrip(parsed);
        CheckSockaddrRoundTrip(parsed);
    }

    // Addresses of both kinds from the raw bytes, zero-padded when the input is short.
    uint8_t bytes[36] = {};
    std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    const IpAddress values[] = {
        IpAddress::FromBytes(IpAddress::kIPv4, bytes),
        IpAddress::FromBytes(IpAddress::kIPv4, bytes + 4),
        IpAddress::FromBytes(IpAddress::kIPv6, bytes + 4),
        IpAddress::FromBytes(IpAddress::kIPv6, bytes + 20),
        ok ? parsed : IpAddress(),
    };
    for (const IpAddress& a : values) {
        CheckTextRoundTrip(a);
        CheckSockaddrRoundTrip(a);
        for (const IpAddress& b : values) {
            CheckOrder(a, b);
            for (const IpAddress& c : values) {
                if (a < b && b < c) {
                    MRV_FUZZ_CHECK(a < c);
                }
            }
        }
    }
    return 0;
}
