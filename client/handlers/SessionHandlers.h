// The account replies, the lobby address and world-list fragments, the session restart, the
// player state values and client uid, the client control packets and the link packets.
#pragma once

#include <cstdint>
#include <string>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"
#include "core/crypto/IsaacRandom.h"

namespace mrv {

// The console as the server's console packets reach it (the console lives above the handlers;
// the application implements this over it).
class IConsolePackets {
public:
    // The text as one output line of the console; no command runs.
    virtual void PrintSourceLine(const std::string& text) = 0;
    // A numbered server request (unknown numbers do nothing).
    virtual void RunNumberedAction(int32_t number) = 0;

protected:
    ~IConsolePackets() = default;
};

// The link text of the link packets: each byte minus the low byte of the next cipher output
// (one output per byte read), up to a character 0 (consumed) or limit bytes; 0x80 to 0x9F go
// through code page 1252 (its undefined places append nothing), other values are their own
// code points, appended as UTF-8. A null cipher reads the bytes as they are.
std::string ReadCipheredText(PacketT& in, size_t limit, IsaacRandom* cipher);

// The web link as given, opened only for a lower-case "http://" or "https://" start.
void OpenExternalUrl(const char* text);

// Account replies.
const HandlerStatus& HandleCheckReplyA(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleCreateReply(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleCheckReplyB(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleTextResultReply(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleTextReply(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetLobbyServer(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleWorldListFragment(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSessionRestart(HandlerContext& context, PacketT& in, int32_t length);

// Player state values.
const HandlerStatus& HandleSessionAddress(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSessionEntity(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSessionValueA(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSessionValueB(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSessionSignedValue(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleStatusValueA(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleStatusValueB(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleServerSlot(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleClientUid(HandlerContext& context, PacketT& in, int32_t length);

// Client control.
const HandlerStatus& HandleEchoRequest(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleMinimapMode(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleWorldViewSetting(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleFaceHereFlag(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleConsoleAction(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleConsoleLine(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandlePlayerOption(HandlerContext& context, PacketT& in, int32_t length);

// Links.
const HandlerStatus& HandleIgnoredLink(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleOpenTwoPartLink(HandlerContext& context, PacketT& in, int32_t length, IsaacRandom* cipher);
const HandlerStatus& HandleOpenLink(HandlerContext& context, PacketT& in, int32_t length, IsaacRandom* cipher);

}  // namespace mrv
