// The group channel packets.
#include "client/handlers/GroupChannelHandlers.h"

#include <utility>
#include <vector>

#include "client/config/DefinitionManager.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/state/ChangeTracker.h"
#include "client/state/GroupChannel.h"
#include "client/values/ScriptValueType.h"
#include "client/values/ValueKind.h"

namespace mrv {

namespace {

constexpr int32_t kSnapshotOpcode = 153;
constexpr int32_t kDeltaOpcode = 179;
constexpr int32_t kMemberOpcode = 149;
// Member variables are read with the types of domain 0.
constexpr int32_t kMemberVarDomain = 0;

void Touch(HandlerContext& context, uint32_t stamp)
{
    if (context.changes) context.changes->Mark(stamp);
}

}  // namespace

VariableReadResult ReadVariableValue(VarTypeSource& types, const VarDomainDescriptor* domain, VariableValue& result,
                                     PacketT& in)
{
    const uint16_t id = in.ReadU16();
    if (in.Failed()) {
        return VariableReadResult::Cut;
    }
    const ArchiveStatus* status = ArchiveStatus::Missing;
    VarTypeRef type = types.GetVarType(domain, id, &status);
    if (!type) {
        return status == ArchiveStatus::Pending ? VariableReadResult::Pending : VariableReadResult::Missing;
    }
    if (type->ValueType() == nullptr || type->ValueType()->Kind() == nullptr) {
        return VariableReadResult::Untyped;
    }
    Variant value;
    if (!type->ValueType()->Kind()->ReadValue(value, in) || in.Failed()) {
        return VariableReadResult::Cut;
    }
    result.id = id;
    result.value = std::move(value);
    result.type = std::move(type);
    return VariableReadResult::Read;
}

const char* VariableReadReason(VariableReadResult result)
{
    switch (result) {
    case VariableReadResult::Read:
        return "read";
    case VariableReadResult::Pending:
        return "variable type still loading";
    case VariableReadResult::Missing:
        return "variable without a definition";
    case VariableReadResult::Untyped:
        return "variable type without a value type";
    case VariableReadResult::Cut:
        return "payload cut short";
    }
    return "?";
}

const HandlerStatus& HandleGroupChannelSnapshot(HandlerContext& context, PacketT& in, int32_t length)
{
    Touch(context, ChangeTracker::kGroupChannelStamp);
    if (length == 0) {
        if (context.groupChannel) context.groupChannel->Clear();
        return HandlerStatus::Handled;
    }
    auto channel = std::make_shared<GroupChannel>();
    const char* reason = nullptr;
    if (!GroupChannel::DecodeSnapshot(*channel, in, context.definitions, &reason)) {
        return RejectPacket(kSnapshotOpcode, reason);
    }
    if (context.groupChannel) context.groupChannel->Set(std::move(channel));
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleGroupChannelDelta(HandlerContext& context, PacketT& in, int32_t)
{
    Touch(context, ChangeTracker::kGroupChannelStamp);
    GroupChannelDelta delta;
    const char* reason = nullptr;
    if (!GroupChannelDelta::Decode(delta, in, context.definitions, &reason)) {
        return RejectPacket(kDeltaOpcode, reason);
    }
    GroupChannel* channel = context.groupChannel ? context.groupChannel->Get().get() : nullptr;
    if (channel == nullptr) {
        return RejectPacket(kDeltaOpcode, "no group channel");
    }
    if (channel->revision == delta.revision) {
        for (const std::unique_ptr<GroupChannelOperation>& operation : delta.operations) {
            operation->Apply(*channel, context.definitions);
        }
        ++channel->revision;
    }
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleGroupMemberVariables(HandlerContext& context, PacketT& in, int32_t length)
{
    Touch(context, ChangeTracker::kGroupMemberStamp);
    const uint16_t index = in.ReadU16();
    const uint8_t clear = in.ReadU8();
    if (in.Failed()) {
        return RejectPacket(kMemberOpcode, "payload cut short");
    }
    GroupChannel* channel = context.groupChannel ? context.groupChannel->Get().get() : nullptr;
    if (channel == nullptr) {
        return RejectPacket(kMemberOpcode, "no group channel");
    }
    if (index >= channel->members.size()) {
        return RejectPacket(kMemberOpcode, "member index beyond the member count");
    }
    // Every pair is read before the member changes.
    std::vector<VariableValue> pairs;
    while (in.position < uint64_t(length)) {
        if (context.definitions == nullptr) {
            return RejectPacket(kMemberOpcode, "no definitions");
        }
        VariableValue pair;
        const VariableReadResult read =
            ReadVariableValue(*context.definitions, FindVarDomain(kMemberVarDomain), pair, in);
        if (read == VariableReadResult::Pending) {
            return HandlerStatus::Retry;
        }
        if (read != VariableReadResult::Read) {
            return RejectPacket(kMemberOpcode, VariableReadReason(read));
        }
        pairs.push_back(std::move(pair));
    }
    GroupChannelMember& member = *channel->members[index];
    if (clear == 1) {
        member.variables.Clear();
    }
    for (const VariableValue& pair : pairs) {
        member.variables.SetValue(pair.type, pair.value);
    }
    return HandlerStatus::Handled;
}

}  // namespace mrv
