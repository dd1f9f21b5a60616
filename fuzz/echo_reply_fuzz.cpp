// The ICMP echo reply matcher over arbitrary datagrams (with or without an IPv4 header). The
// identifier and sequence it looks for come from the datagram itself where they would sit, so
// the matching path is reached as often as the refusing one.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "net/ping/EchoPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy: ASan sees any read past the datagram.
    std::vector<uint8_t> datagram(data, data + size);
    const uint8_t* d = datagram.data();

    uint16_t identifier = 0;
    uint16_t sequence = 0;
    size_t icmp = 0;
    if (size >= 1 && (d[0] >> 4) == 4) {
        icmp = size_t(d[0] & 0x0F) * 4;
    }
    if (icmp + 8 <= size) {
        std::memcpy(&identifier, d + icmp + 4, 2);
        std::memcpy(&sequence, d + icmp + 6, 2);
    }
    const bool matched = mrv::MatchEchoReply(d, size, identifier, sequence);
    if (matched) {
        MRV_FUZZ_CHECK(icmp == 0 || icmp >= 20);
        MRV_FUZZ_CHECK(icmp + 8 <= size && d[icmp] == 0);
    }
    (void)mrv::MatchEchoReply(d, size, uint16_t(identifier + 1), sequence);
    (void)mrv::InternetChecksum(d, size);

    // A request is never taken for a reply, and its checksum verifies.
    uint8_t request[mrv::kEchoRequestSize];
    mrv::BuildEchoRequest(request, identifier, sequence);
    MRV_FUZZ_CHECK(!mrv::MatchEchoReply(request, sizeof request, identifier, sequence));
    MRV_FUZZ_CHECK(mrv::InternetChecksum(request, sizeof request) == 0);
    return 0;
}
