// The handler table and its maker.
#include "client/handlers/ServerHandlers.h"

#include <array>
#include <utility>

#include "client/handlers/LogoutHandlers.h"
#include "client/protocol/PacketDispatcher.h"
#include "core/log/Logger.h"

namespace mrv {

namespace {

constexpr std::array<std::pair<int32_t, HandlerBody>, 2> kBodies = {{
    {100, &HandleLogoutForget},
    {122, &HandleLogout},
}};

HandlerContext* g_context = nullptr;

PacketHandler MakeHandler(IDispatcherHost&, PacketDispatcher& dispatcher, PacketTableId table, int32_t opcode) {
    if (table != PacketTableId::Server || g_context == nullptr) {
        return PacketHandler();
    }
    HandlerBody body = FindHandlerBody(opcode);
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

void InstallServerHandlers(HandlerContext* context) {
    g_context = context;
    PacketDispatcher::SetHandlerMaker(HandlerGroup::Dispatcher, context ? &MakeHandler : nullptr);
}

}  // namespace mrv
