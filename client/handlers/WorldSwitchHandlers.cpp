// The world switch and the ignored packets.
#include "client/handlers/WorldSwitchHandlers.h"

#include <cstring>

#include "client/protocol/DispatcherHost.h"
#include "core/text/TextConvert.h"

namespace mrv {

namespace {

// Reads the new world's address, hands it to the world selection and moves the client to main
// state 37; two more handlers accept packets that change nothing. ReadWorldSwitchFields must
// succeed before HandleWorldSwitch touches anything, so a cut packet leaves selection and state
// alone.
constexpr int32_t kWorldSwitchOpcode = 141;
constexpr int32_t kIgnoredFixedOpcode = 192;
constexpr int32_t kWorldSwitchState = 37;
constexpr size_t kIgnoredFixedBytes = 2;

}  // namespace

bool ReadWorldSwitchFields(PacketT& in, WorldSwitchFields& f)
{
    f.node = in.ReadU16();
    if (in.Failed()) return false;
    const size_t left = in.Remaining();
    if (left == 0) return false;
    const uint8_t* start = in.Data() + in.position;
    // Bounded by the bytes left, so the search stays inside the payload.
    const void* terminator = std::memchr(start, 0, left);
    if (terminator == nullptr) return false;
    const size_t count = size_t(static_cast<const uint8_t*>(terminator) - start);
    f.host.clear();
    DecodeCp1252ToUtf8(start, count, f.host);
    // Steps over the 0 byte as well: a two-letter host moves the position by 3.
    in.Skip(count + 1);
    f.port = in.ReadU16();
    f.securePort = in.ReadU16();
    f.fallback = in.ReadU8();
    return !in.Failed();
}

const HandlerStatus& HandleWorldSwitch(HandlerContext& context, PacketT& in, int32_t)
{
    WorldSwitchFields f;
    if (!ReadWorldSwitchFields(in, f)) {
        return RejectPacket(kWorldSwitchOpcode, "host without terminator or payload cut short");
    }
    if (IWorldSelection* selection = context.worldSelection) {
        selection->SetFallbackToPreviousWorld(f.fallback == 1);
        // Must come before SetWorldServer, or the world saved as previous would be the new one.
        selection->SavePreviousWorld();
        selection->SetWorldServer(f.node, f.host, f.port, f.securePort);
    }
    // Skipped when the state is already 37, so a repeated packet updates the address without
    // setting the state again.
    if (context.host && context.host->GetMainState() != kWorldSwitchState) {
        context.host->SetMainState(kWorldSwitchState);
    }
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleIgnoredFixed(HandlerContext&, PacketT& in, int32_t)
{
    if (in.Remaining() < kIgnoredFixedBytes) return RejectPacket(kIgnoredFixedOpcode, "payload cut short");
    in.Skip(kIgnoredFixedBytes);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleIgnoredVariable(HandlerContext&, PacketT&, int32_t) { return HandlerStatus::Handled; }

}  // namespace mrv
