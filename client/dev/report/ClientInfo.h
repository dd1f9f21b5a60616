// What the client error report asks the application: where to send it and who sends it. The
// application's report queries implement it.
#pragma once

#include <cstdint>
#include <string>

#include "core/container/Packet.h"

namespace mrv {

class ClientInfo {
public:
    virtual ~ClientInfo() = default;
    // The base web address of the current world server (scheme, host and port); empty without one.
    virtual std::string GetWebBaseUrl() const = 0;
    // The client token (launch parameter 29).
    virtual std::string GetClientToken() const = 0;
    // The platform text of the machine information.
    virtual std::string GetPlatformName() const = 0;
    virtual int32_t GetClientMode() const = 0;
    // Empty without a local player.
    virtual std::string GetPlayerName() const = 0;
    // 2 in client mode 7, 3 in mode 8, else 0.
    virtual int32_t GetClientModeCode() const = 0;
    // The status record from out's position 0 (out's buffer replaced); the position ends at
    // its length. The client token in it is empty unless the web address is https.
    virtual void WriteStatusRecord(PacketT& out) const = 0;
};

}  // namespace mrv
