// What the launcher connection offers the code that moves the client's files: the move
// messages 17 and 18, sending, and the count of moves begun since the last folder change.
#pragma once

#include <cstdint>
#include <string>

#include "core/container/Packet.h"

namespace mrv {

class LauncherConnection;

class ILauncherReporter {
public:
    virtual ~ILauncherReporter() = default;
    // Message 17 (source and destination texts); counts one move begun. Send it after.
    virtual PacketT BeginFileMove(const std::string& source, const std::string& destination) = 0;
    // Message 18: the u16 result (0 or the recorded error), then both paths. Send it after.
    virtual PacketT EndFileMove(int result, const std::string& source, const std::string& destination) = 0;
    virtual bool Send(const PacketT& message) = 0;
    virtual LauncherConnection* Connection() = 0;
    virtual void ResetMovesStarted() = 0;
    virtual int32_t MovesStarted() const = 0;
    virtual int32_t MovesSecondCount() const = 0;
    // Moves begun and the second count below them.
    virtual bool MovesPending() const = 0;
};

}  // namespace mrv
