// The group record packets. Each marks its stamp first; a full record is decoded into a fresh
// one and stored only when it was read to its end (or stopped at a version or format it does
// not read); an update is decoded whole before it applies to the selected record.
#include "client/handlers/GroupRecordHandlers.h"

#include <memory>
#include <utility>

#include "client/state/ChangeTracker.h"
#include "client/state/GroupSlots.h"

namespace mrv {

namespace {

constexpr int32_t kSettingsFull = 3;
constexpr int32_t kSettingsUpdate = 37;
constexpr int32_t kRosterFull = 124;
constexpr int32_t kRosterUpdate = 30;
constexpr const char* kCut = "payload cut short";

void Touch(HandlerContext& context, uint32_t stamp)
{
    if (context.changes) context.changes->Mark(stamp);
}

template <typename Record>
const HandlerStatus& Full(HandlerContext& context, PacketT& in, int32_t length, int32_t opcode,
                          std::shared_ptr<Record>& (GroupSlots::*slotOf)(uint8_t))
{
    const uint8_t selector = in.ReadU8();
    if (in.Failed()) return RejectPacket(opcode, kCut);
    if (context.groupSlots == nullptr) return RejectPacket(opcode, "no group slots");
    std::shared_ptr<Record>& slot = (context.groupSlots->*slotOf)(selector);
    if (length == 1) {
        slot.reset();
        return HandlerStatus::Handled;
    }
    auto record = std::make_shared<Record>();
    const GroupDecode read = record->Decode(in);
    if (read == GroupDecode::Cut) return RejectPacket(opcode, kCut);
    if (read == GroupDecode::BadFormat) return RejectPacket(opcode, "format flags not readable");
    slot = std::move(record);
    return HandlerStatus::Handled;
}

template <typename Update, typename Record>
const HandlerStatus& Numbered(HandlerContext& context, PacketT& in, int32_t opcode,
                              std::shared_ptr<Record>& (GroupSlots::*slotOf)(uint8_t))
{
    const uint8_t selector = in.ReadU8();
    Update update;
    if (in.Failed() || update.Decode(in) == GroupDecode::Cut) return RejectPacket(opcode, kCut);
    Record* record = context.groupSlots ? (context.groupSlots->*slotOf)(selector).get() : nullptr;
    if (record != nullptr) update.Apply(*record);
    return HandlerStatus::Handled;
}

}  // namespace

const HandlerStatus& HandleGroupSettingsFull(HandlerContext& context, PacketT& in, int32_t length)
{
    Touch(context, ChangeTracker::kGroupSettingsStamp);
    return Full(context, in, length, kSettingsFull, &GroupSlots::Settings);
}

const HandlerStatus& HandleGroupSettingsUpdate(HandlerContext& context, PacketT& in, int32_t)
{
    Touch(context, ChangeTracker::kGroupSettingsStamp);
    return Numbered<GroupSettingsUpdate>(context, in, kSettingsUpdate, &GroupSlots::Settings);
}

const HandlerStatus& HandleGroupRosterFull(HandlerContext& context, PacketT& in, int32_t length)
{
    Touch(context, ChangeTracker::kGroupRosterStamp);
    return Full(context, in, length, kRosterFull, &GroupSlots::Roster);
}

const HandlerStatus& HandleGroupRosterUpdate(HandlerContext& context, PacketT& in, int32_t)
{
    Touch(context, ChangeTracker::kGroupRosterStamp);
    return Numbered<GroupRosterUpdate>(context, in, kRosterUpdate, &GroupSlots::Roster);
}

}  // namespace mrv
