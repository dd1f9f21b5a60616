// The handler table and its maker.
#include "client/handlers/ServerHandlers.h"

#include <array>
#include <utility>

#include "client/handlers/ItemHandlers.h"
#include "client/handlers/LocHandlers.h"
#include "client/handlers/LogoutHandlers.h"
#include "client/handlers/RegionHandlers.h"
#include "client/handlers/WorldSwitchHandlers.h"
#include "client/handlers/ZoneHandlers.h"
#include "client/protocol/PacketDispatcher.h"
#include "core/log/Logger.h"

namespace mrv {

namespace {

constexpr std::array<std::pair<int32_t, HandlerBody>, 19> kBodies = {{
    {100, &HandleLogoutForget},
    {122, &HandleLogout},
    {80, &HandleZoneBase},
    {56, &HandleZoneClear},
    {8, &HandleLocAdd},
    {41, &HandleLocAddCustom},
    {45, &HandleLocRemove},
    {79, &HandleLocAnimate},
    {151, &HandleLocPreload},
    {117, &HandleItemAdd},
    {105, &HandleItemAddForOthers},
    {98, &HandleItemRemove},
    {68, &HandleItemQuantity},
    {64, &HandleRegion},
    {84, &HandleDynamicRegion},
    {130, &HandleWorldReady},
    {141, &HandleWorldSwitch},
    {192, &HandleIgnoredFixed},
    {187, &HandleIgnoredVariable},
}};

// Zone sub-packets and the server packet whose handler each shares.
constexpr std::array<std::pair<int32_t, int32_t>, 9> kZoneBodies = {{
    {0, 8}, {2, 151}, {3, 117}, {7, 105}, {9, 68}, {10, 98}, {11, 79}, {13, 41}, {14, 45},
}};

constexpr int32_t kZoneBatchOpcode = 6;

HandlerContext* g_context = nullptr;

PacketHandler MakeHandler(IDispatcherHost&, PacketDispatcher& dispatcher, PacketTableId table, int32_t opcode) {
    if (g_context == nullptr || (table != PacketTableId::Server && table != PacketTableId::Zone)) {
        return PacketHandler();
    }
    if (table == PacketTableId::Server && opcode == kZoneBatchOpcode) {
        HandlerContext* context = g_context;
        return [context](PacketT& in, int length, IsaacRandom* cipher) -> const PacketHandlerResult& {
            return HandleZoneBatch(*context, in, length, cipher);
        };
    }
    HandlerBody body = table == PacketTableId::Server ? FindHandlerBody(opcode) : FindZoneHandlerBody(opcode);
    if (body == nullptr) {
        return PacketHandler();
    }
    if (g_context->dispatcher == nullptr) {
        g_context->dispatcher = &dispatcher;
    }
    HandlerContext* context = g_context;
    return [context, body](PacketT& in, int length, IsaacRandom*) -> const PacketHandlerResult& {
        return body(*context, in, length);
    };
}

}  // namespace

const HandlerStatus& RejectPacket(int32_t opcode, const char* reason) {
    Logger::Instance().Printf("Server packet %d: %s", opcode, reason);
    return HandlerStatus::Failed;
}

HandlerBody FindHandlerBody(int32_t opcode) {
    for (const auto& [id, body] : kBodies) {
        if (id == opcode) {
            return body;
        }
    }
    return nullptr;
}

HandlerBody FindZoneHandlerBody(int32_t subOpcode) {
    for (const auto& [id, opcode] : kZoneBodies) {
        if (id == subOpcode) {
            return FindHandlerBody(opcode);
        }
    }
    return nullptr;
}

void InstallServerHandlers(HandlerContext* context) {
    g_context = context;
    PacketDispatcher::SetHandlerMaker(HandlerGroup::Dispatcher, context ? &MakeHandler : nullptr);
    PacketDispatcher::SetHandlerMaker(HandlerGroup::Zone, context ? &MakeHandler : nullptr);
}

}  // namespace mrv
