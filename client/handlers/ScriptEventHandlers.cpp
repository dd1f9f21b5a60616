// The script event and tracked value packets.
#include "client/handlers/ScriptEventHandlers.h"

#include <string>

#include "client/handlers/WireBytes.h"
#include "client/login/LoginRecords.h"
#include "client/state/KeyedValueStore.h"
#include "client/ui/components/ScriptEvent.h"
#include "client/ui/components/ScriptRunner.h"

namespace mrv {

namespace {

// The serial of the last event packet 1 built, for the life of the program.
uint64_t g_lastEventSerial = 0;

LoginReplyRecord* ReplyOf(const HandlerContext& context)
{
    return context.loginReply != nullptr ? context.loginReply->get() : nullptr;
}

void Track(HandlerContext& context, int32_t value, int32_t LoginReplyRecord::*field, int32_t trigger)
{
    LoginReplyRecord* reply = ReplyOf(context);
    if (reply == nullptr || reply->*field == value) return;
    reply->*field = value;
    if (context.scripts) context.scripts->RunTrigger(GetTriggerType(trigger), -1, -1);
}

}  // namespace

// 1: descriptor text (one character per argument, 's' a text, anything else an integer); the
// arguments last first; the script id 32 BE. The whole payload is read before the event is
// built, so a cut one runs nothing.
const HandlerStatus& HandleScriptEvent(HandlerContext& context, PacketT& in, int32_t)
{
    std::string descriptor;
    if (!wire::ReadText(in, descriptor)) return RejectPacket(1, "descriptor without terminator");
    ScriptEvent event;
    event.scriptId = -2;
    const size_t n = descriptor.size();
    event.args.AppendDefault(n);
    for (size_t i = n; i-- > 0;) {
        if (descriptor[i] == 's') {
            std::string text;
            if (!wire::ReadText(in, text)) return RejectPacket(1, "text argument without terminator");
            event.args[i].AssignString(text);
        } else {
            event.args[i].SetInt(in.ReadI32());
        }
    }
    const int32_t scriptId = in.ReadI32();
    if (in.Failed()) return RejectPacket(1, "payload cut short");
    event.scriptId = scriptId;
    event.m_eventSerial = ++g_lastEventSerial;
    if (context.keyedValues) context.keyedValues->MarkChanged();
    if (context.scripts) context.scripts->ExecuteEvent(event, IScriptRunner::kEventBudget);
    return HandlerStatus::Handled;
}

// 152: bits 16-23, 24-31, 0-7, 8-15 in wire order.
const HandlerStatus& HandleTrackedValueA(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t value = int32_t(wire::ReadU32Order16_24_0_8(in));
    if (in.Failed()) return RejectPacket(152, "payload cut short");
    Track(context, value, &LoginReplyRecord::m_trackedValueA, LocalPlayerValue1Changed);
    return HandlerStatus::Handled;
}

// 159: 32 BE.
const HandlerStatus& HandleTrackedValueB(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t value = in.ReadI32();
    if (in.Failed()) return RejectPacket(159, "payload cut short");
    Track(context, value, &LoginReplyRecord::m_trackedValueB, LocalPlayerValue2Changed);
    return HandlerStatus::Handled;
}

}  // namespace mrv
