// The social list packets.
#include "client/handlers/SocialHandlers.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/handlers/WireBytes.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/state/ChangeTracker.h"
#include "client/state/FriendNotice.h"
#include "client/state/NameList.h"
#include "client/state/SocialLists.h"
#include "core/log/Logger.h"
#include "core/text/DisplayName.h"

namespace mrv {

namespace {

// Decodes the friend, ignore and chat-channel packets and applies them to the social lists and the
// channel held by the context. The friend and ignore handlers apply one record at a time, so a cut
// record ends the loop and leaves the earlier ones in place. The channel handlers decode a whole
// packet into locals first, so a cut one changes nothing. A handler whose target object is null
// rejects its packet. List and channel changes mark a stamp through Touch, and the friend markers
// are refreshed last.
constexpr int32_t kFriendOpcode = 13;
constexpr int32_t kIgnoreOpcode = 77;
constexpr int32_t kChannelOpcode = 85;
constexpr int32_t kMemberOpcode = 24;
// The lowest value a signed byte can hold, so it arrives through ReadI8 like a real rank;
// ReadMember treats it as a removal only where the caller allows that.
constexpr int32_t kRemovedRank = -128;
constexpr int32_t kLoadingState = 1;
constexpr int32_t kReceivedState = 2;

void Touch(HandlerContext& context, uint32_t stamp)
{
    // The tracker is optional; without one the change still happens and just goes unmarked.
    if (context.changes) context.changes->Mark(stamp);
}

uint64_t NowSeconds(const HandlerContext& context)
{
    // The context's clock wins when one is set; SteadySeconds is the fallback. The result only
    // dates friend notices here.
    return context.seconds ? context.seconds() : SteadySeconds();
}

// A name that normalises to nothing matches no entry.
bool NormalisedEqual(const std::string& a, const std::string& b)
{
    const std::string left = NormalizeDisplayName(a, NameNormalisationMode());
    // Without the empty test, a record with no previous name would match an entry whose own name
    // normalises to nothing, and rename it.
    return !left.empty() && left == NormalizeDisplayName(b, NameNormalisationMode());
}

void RefreshFriendMarkers(HandlerContext& context)
{
    // playerList is preferred and players is the fallback; with neither there is nothing to
    // refresh.
    PlayerUpdateDecoder* players = context.playerList ? context.playerList : context.players;
    if (players == nullptr) return;
    players->ForEachPlayer([](PlayerEntity& player, int32_t) { player.FindNameListEntry(); });
}

// The name-change mark sits outside the entry because it only steers ApplyFriend and is not stored
// in the list.
struct FriendRecord {
    bool nameChange = false;
    FriendEntry entry;
};

// False when the record runs past the payload.
bool ReadFriend(PacketT& in, FriendRecord& record)
{
    record.nameChange = in.ReadU8() == 1;
    FriendEntry& e = record.entry;
    if (in.Failed() || !wire::ReadText(in, e.name) || !wire::ReadText(in, e.previousName)) return false;
    e.world = in.ReadU16();
    e.infoByte = in.ReadU8();
    const uint8_t flags = in.ReadU8();
    if (in.Failed()) return false;
    // Bits 0 and 1 are split into two fields: a flags byte of 2 gives flag0 = 0 and flag1 = 1.
    // Higher bits are ignored.
    e.flag0 = flags & 1;
    e.flag1 = (flags >> 1) & 1;
    // World 0 means offline, and then the three world fields are absent from the payload. Reading
    // them anyway would eat into extraText and shift every record behind it.
    if (e.world != 0) {
        if (!wire::ReadText(in, e.worldText)) return false;
        e.worldByte = in.ReadU8();
        e.worldValue = in.ReadI32();
        if (in.Failed()) return false;
    }
    return wire::ReadText(in, e.extraText);
}

// Opposite notices for one name cancel out. If a log-in notice for world 5 is still listed and the
// friend goes to world 0, that notice is removed and no log-out notice is added. A move from world
// 5 to 7 is online both times, so nothing cancels and a notice for world 7 is appended.
void ApplyNoticeRule(HandlerContext& context, SocialLists& social, const FriendEntry& record)
{
    const bool online = record.world != 0;
    std::vector<FriendNotice>& notices = social.friendNotices;
    const auto removed = std::remove_if(notices.begin(), notices.end(), [&](const FriendNotice& n) {
        return n.name == record.name && (n.world != 0) != online;
    });
    if (removed != notices.end()) {
        notices.erase(removed, notices.end());
        return;
    }
    notices.push_back(FriendNotice{NowSeconds(context), record.name, record.world});
}

// The first entry that passes either test takes the record, and the walk stops there. An exact
// name match replaces the whole entry, while a match on the previous name only renames it. A
// record that matches nothing is appended, whether or not it is marked as a name change.
void ApplyFriend(HandlerContext& context, SocialLists& social, const FriendRecord& record)
{
    const FriendEntry& r = record.entry;
    for (FriendEntry& entry : social.friends) {
        if (!record.nameChange && entry.name == r.name) {
            // Must run before the assignment below, which overwrites the old world that shows
            // whether anything changed.
            if (entry.world != r.world) ApplyNoticeRule(context, social, r);
            entry = r;
            return;
        }
        if (NormalisedEqual(r.previousName, entry.name)) {
            // A rename keeps the entry's world, flags and texts and makes no notice.
            entry.name = r.name;
            entry.previousName = r.previousName;
            return;
        }
    }
    // Once the list is full, a new friend is dropped without a log line; updates and renames still
    // work.
    if (social.friends.size() < SocialLists::kMaxEntries) social.friends.push_back(r);
}

struct MemberRecord {
    NameListEntry entry;
    bool removed = false;
};

// name, optional previous name, world, rank and (unless the rank removes) the world text.
bool ReadMember(PacketT& in, MemberRecord& record, bool allowRemoval)
{
    std::string name;
    std::string previous;
    if (!wire::ReadText(in, name)) return false;
    const uint8_t hasPrevious = in.ReadU8();
    if (in.Failed()) return false;
    // The previous name is read to move past it and does not reach the entry.
    if (hasPrevious == 1 && !wire::ReadText(in, previous)) return false;
    const int32_t world = in.ReadU16();
    const int32_t rank = in.ReadI8();
    if (in.Failed()) return false;
    std::string worldText;
    // Decided before the text is read, because a removal carries no world text. With allowRemoval
    // false, -128 is an ordinary rank and the text is expected.
    record.removed = allowRemoval && rank == kRemovedRank;
    if (!record.removed && !wire::ReadText(in, worldText)) return false;
    record.entry = NameListEntry(std::move(name), world, rank, std::move(worldText));
    return true;
}

bool IsLocalName(const HandlerContext& context, const std::string& name)
{
    if (context.social == nullptr) return false;
    const std::optional<std::string> local = context.social->LocalName();
    // An exact comparison without normalising; with no local name known, no member counts as the
    // local player.
    return local && *local == name;
}

}  // namespace

const HandlerStatus& HandleFriendListUpdate(HandlerContext& context, PacketT& in, int32_t length)
{
    SocialLists* social = context.social;
    if (social == nullptr) return RejectPacket(kFriendOpcode, "no social lists");
    while (in.position < uint64_t(length)) {
        FriendRecord record;
        if (!ReadFriend(in, record)) {
            Logger::Instance().Printf("Server packet %d: friend record cut short, dropped", kFriendOpcode);
            break;
        }
        ApplyFriend(context, *social, record);
    }
    // Reached after an empty payload or a cut record too, so either one also ends the loading
    // state.
    social->state = kReceivedState;
    Touch(context, ChangeTracker::kSocialListsStamp);
    // Sorting waits for the last record because ApplyFriend appends new friends at the end.
    social->SortFriends();
    RefreshFriendMarkers(context);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleIgnoreListUpdate(HandlerContext& context, PacketT& in, int32_t length)
{
    SocialLists* social = context.social;
    if (social == nullptr) return RejectPacket(kIgnoreOpcode, "no social lists");
    while (in.position < uint64_t(length)) {
        const uint8_t flags = in.ReadU8();
        IgnoreEntry record;
        if (in.Failed() || !wire::ReadText(in, record.name) || !wire::ReadText(in, record.previousName) ||
            !wire::ReadText(in, record.extraText)) {
            Logger::Instance().Printf("Server packet %d: ignore record cut short, dropped", kIgnoreOpcode);
            break;
        }
        auto matches = [&](const IgnoreEntry& entry) {
            // Bit 0 lets the record also match an entry by its previous name. With flags 1,
            // previous name "Ann" and name "Bea", the first entry called either is updated.
            if ((flags & 1) != 0 && DisplayNamesEqual(record.previousName, entry.name)) return true;
            return DisplayNamesEqual(record.name, entry.name);
        };
        auto found = std::find_if(social->ignores.begin(), social->ignores.end(), matches);
        if (found != social->ignores.end()) {
            // An update leaves the entry's flags alone. Only a new entry takes bit 1 of the
            // packet's flags, so flags 3 stores 1.
            found->name = record.name;
            found->previousName = record.previousName;
            found->extraText = record.extraText;
        } else if (social->ignores.size() < SocialLists::kMaxEntries) {
            record.flags = (flags >> 1) & 1;
            social->ignores.push_back(std::move(record));
        }
    }
    Touch(context, ChangeTracker::kSocialListsStamp);
    RefreshFriendMarkers(context);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleChannelFull(HandlerContext& context, PacketT& in, int32_t length)
{
    NameList* channel = context.channel;
    if (channel == nullptr) return RejectPacket(kChannelOpcode, "no chat channel");
    // Tested before any read, since an empty payload has no owner name and would otherwise be
    // rejected as cut.
    if (length == 0) {
        Touch(context, ChangeTracker::kChannelStamp);
        channel->ClearChannelState();
        return HandlerStatus::Handled;
    }
    std::string owner;
    std::string previous;
    std::string name;
    if (!wire::ReadText(in, owner)) return RejectPacket(kChannelOpcode, "owner name cut short");
    const uint8_t hasPrevious = in.ReadU8();
    if (in.Failed() || (hasPrevious == 1 && !wire::ReadText(in, previous)) || !wire::ReadText(in, name)) {
        return RejectPacket(kChannelOpcode, "channel name cut short");
    }
    const int32_t setting = in.ReadI8();
    const uint8_t count = in.ReadU8();
    if (in.Failed()) return RejectPacket(kChannelOpcode, "rank setting or member count cut short");
    // A count of 255 means that no member list follows, so a list holds at most 254. It differs
    // from count 0, which still goes through AddMembers and the change callback.
    const bool hasMembers = count != 255;
    std::vector<NameListEntry> members;
    std::optional<int32_t> localRank;
    if (hasMembers) {
        members.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            MemberRecord record;
            if (!ReadMember(in, record, false)) return RejectPacket(kChannelOpcode, "member record cut short");
            // The rank is taken before the entry is moved into the list on the next line. If the
            // local name is absent, localRank stays unset and the channel's local rank is not
            // touched.
            if (IsLocalName(context, record.entry.name)) localRank = record.entry.rank;
            members.push_back(std::move(record.entry));
        }
    }
    // The channel changes only from here on; every read that can fail is behind this point.
    Touch(context, ChangeTracker::kChannelStamp);
    channel->OwnerName() = std::move(owner);
    channel->ChannelName() = std::move(name);
    channel->SetChannelSetting(setting);
    if (!hasMembers) return HandlerStatus::Handled;
    if (localRank) channel->SetLocalRank(*localRank);
    channel->Reserve(members.size());
    channel->AddMembers(members);
    // The callback may be unset, hence the test. It runs last so that it sees the new names,
    // setting and members.
    if (channel->OnChange()) channel->OnChange()();
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleChannelMember(HandlerContext& context, PacketT& in, int32_t)
{
    NameList* channel = context.channel;
    if (channel == nullptr) return RejectPacket(kMemberOpcode, "no chat channel");
    MemberRecord record;
    if (!ReadMember(in, record, true)) return RejectPacket(kMemberOpcode, "member record cut short");
    Touch(context, ChangeTracker::kChannelStamp);
    if (record.removed) {
        // Removal goes by name and world together, and leaves the local rank as it is.
        channel->Remove(record.entry.name, record.entry.world);
        return HandlerStatus::Handled;
    }
    if (IsLocalName(context, record.entry.name)) channel->SetLocalRank(record.entry.rank);
    channel->InsertOrUpdate(record.entry);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleSocialListsLoading(HandlerContext& context, PacketT&, int32_t)
{
    if (context.social == nullptr) return RejectPacket(95, "no social lists");
    // Stays at loading until packet 13 sets the received state; the entries themselves are kept.
    context.social->state = kLoadingState;
    Touch(context, ChangeTracker::kSocialListsStamp);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleSocialSetting(HandlerContext& context, PacketT& in, int32_t)
{
    const uint8_t setting = in.ReadU8();
    // The byte is read before the list is looked up, so a cut payload is reported as such even
    // without social lists.
    if (in.Failed()) return RejectPacket(32, "payload cut short");
    if (context.social == nullptr) return RejectPacket(32, "no social lists");
    context.social->status = setting;
    return HandlerStatus::Handled;
}

}  // namespace mrv
