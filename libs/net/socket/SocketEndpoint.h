// Address lists from name lookup and the owner of one TCP socket descriptor: options, buffer
// sizes and a connect to the first address that answers.
#pragma once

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

    // Connects to the first entry that accepts. errorOut gets the failing step's errno, 0 on
    // success. A size of -1 leaves that system buffer at its default.
    bool Open(const AddressInfoList& list, int* errorOut, int systemReceiveBufferSize, int systemSendBufferSize);
    bool Close(int* errorOut);
    int Receive(void* buffer, int size, int* errorOut);
    int Send(const void* data, int length, int* errorOut);
    uint64_t GetAvailable(int* errorOut);

    // A connect made on the main thread gives up after this long (blocking connects elsewhere
    // keep the system's own limit).
    static void SetMainThreadConnectTimeoutMs(int milliseconds);
    static int GetMainThreadConnectTimeoutMs();

    int descriptor = -1;
    int socketType = 0;
    int protocol = 0;
    std::string peerText;
    IpAddress peerAddress;
    uint16_t peerPort = 0;
    bool connected = false;

private:
    void Disconnect();
};

}  // namespace mrv
