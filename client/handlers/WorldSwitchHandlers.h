// Server packet 141 (switch to another world server) and the two packets the client accepts
// and ignores, 192 (two bytes) and 187 (any length).
#pragma once

#include <cstdint>
#include <string>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

// What the world switch, the lobby address and the world-list packets change of the server
// selection.
class IWorldSelection {
public:
    // The current world address, copied into a new address of kind 0 with port choice 1,
    // replaces the previous-world address; nothing while there is no current world.
    virtual void SavePreviousWorld() = 0;
    virtual bool SetWorldServer(int32_t node, const std::string& host, uint16_t port, uint16_t securePort) = 0;
    virtual void SetFallbackToPreviousWorld(bool fallback) = 0;
    // The lobby address (made on first use, else overwritten keeping its port choice).
    virtual void SetLobbyServer(const std::string& host, int32_t node, uint16_t port, uint16_t securePort) = 0;
    // One world-list fragment at in's position (the flag byte), with the length - 1 bytes after
    // it; false when it is cut.
    virtual bool ReceiveListFragment(PacketT& in, int32_t length) = 0;

protected:
    ~IWorldSelection() = default;
};

struct WorldSwitchFields {
    int32_t node = 0;
    std::string host;  // UTF-8
    uint16_t port = 0;
    uint16_t securePort = 0;
    uint8_t fallback = 0;
};

// Node id, the code-page 1252 host up to its terminator, the two ports and the fallback byte;
// false for a host without a terminator or a payload that ends before the fallback byte.
bool ReadWorldSwitchFields(PacketT& in, WorldSwitchFields& fields);

const HandlerStatus& HandleWorldSwitch(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleIgnoredFixed(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleIgnoredVariable(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv
