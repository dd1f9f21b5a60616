// Address lists from name lookup and the owner of one TCP socket descriptor: options, buffer
// sizes and a connect to the first address that answers.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "net/socket/IpAddress.h"

struct addrinfo;

namespace mrv {

class AddressInfoList {
public:
    AddressInfoList() = default;
    virtual ~AddressInfoList();
    AddressInfoList(const AddressInfoList&) = delete;
    AddressInfoList& operator=(const AddressInfoList&) = delete;

    // Looks up "host:port" (stream sockets, families the machine has configured).
    bool Resolve(const char* hostPort);

    const addrinfo* First() const { return m_list; }
    bool Empty() const { return m_list == nullptr; }

private:
    addrinfo* m_list = nullptr;
};

class SocketEndpoint {
public:
    SocketEndpoint() = default;
    ~SocketEndpoint();
    SocketEndpoint(const SocketEndpoint&) = delete;
    SocketEndpoint& operator=(const SocketEndpoint&) = delete;

    // Connects to the first entry that accepts, each attempt within the connect time-out.
    // errorOut gets the failing step's errno, 0 on success. A size of -1 leaves that system
    // buffer at its default.
    bool Open(const AddressInfoList& list, int* errorOut, int systemReceiveBufferSize, int systemSendBufferSize);

    // The same connect in steps, for a caller that must not wait. BeginConnect starts the
    // connect to one entry: 0 connected, EINPROGRESS pending, else the error with the
    // descriptor closed; socketMade tells a failed connect from a socket that could not be made.
    int BeginConnect(const addrinfo* entry, int systemReceiveBufferSize, int systemSendBufferSize, bool* socketMade);
    // Waits up to waitMs for the pending connect: 0 connected, EINPROGRESS still pending, else
    // the error (descriptor closed).
    int PollConnect(int waitMs);
    bool Close(int* errorOut);
    int Receive(void* buffer, int size, int* errorOut);
    int Send(const void* data, int length, int* errorOut);
    uint64_t GetAvailable(int* errorOut);

    // A connect attempt gives up after this long, on every thread.
    static void SetConnectTimeoutMs(int milliseconds);
    static int GetConnectTimeoutMs();

    int descriptor = -1;
    int socketType = 0;
    int protocol = 0;
    std::string peerText;
    IpAddress peerAddress;
    uint16_t peerPort = 0;
    bool connected = false;

private:
    void Disconnect();

    // The entry being connected to while a connect is pending.
    sockaddr_storage m_pendingAddress{};
    int m_pendingType = 0;
    int m_pendingProtocol = 0;
    int m_blockingFlags = 0;
};

}  // namespace mrv
