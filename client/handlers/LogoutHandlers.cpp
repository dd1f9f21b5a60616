// The logout packets.
#include "client/handlers/LogoutHandlers.h"

#include "client/login/LoginModule.h"
#include "client/protocol/PacketDispatcher.h"

namespace mrv {

namespace {

constexpr int32_t kLogoutOpcode = 122;
constexpr int32_t kLogoutForgetOpcode = 100;
constexpr int32_t kScreenResetReason = 20;

// The reason is written even when the read fails, so callers use it only after a true result.
bool ReadReason(PacketT& in, int32_t& reason) {
    reason = in.ReadU8();
    return !in.Failed();
}

}  // namespace

const HandlerStatus& HandleLogout(HandlerContext& context, PacketT& in, int32_t) {
    int32_t reason = 0;
    if (!ReadReason(in, reason)) {
        return RejectPacket(kLogoutOpcode, "payload cut short");
    }
    // The reason is recorded whether or not there is a login module, and before that module is
    // asked to act.
    if (context.dispatcher) {
        context.dispatcher->m_disconnectReason = reason;
    }
    if (context.login) {
        // Reason 20 bypasses the return-to-lobby flag, which is consulted for the other reasons
        // only.
        if (reason == kScreenResetReason) {
            context.login->ResetToLoginScreen();
        } else {
            context.login->Logout(context.login->GetReturnToLobby());
        }
    }
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleLogoutForget(HandlerContext& context, PacketT& in, int32_t) {
    int32_t reason = 0;
    if (!ReadReason(in, reason)) {
        return RejectPacket(kLogoutForgetOpcode, "payload cut short");
    }
    if (context.dispatcher) {
        context.dispatcher->m_disconnectReason = reason;
    }
    if (context.login) {
        // The saved login is dropped before the screen is reset. Reason 20 has no special case
        // here: the reset follows for every reason that was read.
        if (!context.login->HasLauncherTokens()) {
            context.login->ForgetSavedLogin();
        }
        context.login->ResetToLoginScreen();
    }
    return HandlerStatus::Handled;
}

}  // namespace mrv
