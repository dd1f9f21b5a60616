// The socket a ping thread measures through. The real one is an unprivileged ICMP datagram
// socket; tests put a responder behind the same interface.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "net/socket/IpAddress.h"

namespace mrv {

class IEchoSocket {
public:
    virtual ~IEchoSocket() = default;
    // False when no socket can be opened (the measurement then fails).
    virtual bool Open() = 0;
    virtual bool SendTo(const uint8_t* data, size_t size, const IpAddress& to) = 0;
    // 1 readable, 0 time-out, -1 error.
    virtual int WaitReadable(int timeoutMs) = 0;
    virtual ssize_t Receive(uint8_t* buffer, size_t size) = 0;
    // The identifier replies carry. Linux datagram sockets replace the request's identifier
    // with the socket's own, so this is asked after the send.
    virtual uint16_t ReplyIdentifier(uint16_t requestIdentifier) = 0;
};

using EchoSocketFactory = std::function<std::unique_ptr<IEchoSocket>()>;

// An IPv4 ICMP datagram socket (needs net.ipv4.ping_group_range to cover the process's group).
std::unique_ptr<IEchoSocket> MakeIcmpEchoSocket();

}  // namespace mrv
