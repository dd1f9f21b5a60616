// The chat packets: one common flow over a table of what each packet carries.
#include "client/handlers/ChatHandlers.h"

#include <memory>
#include <string>

#include "client/assets/HuffmanCodec.h"
#include "client/config/DefinitionLists.h"
#include "client/config/DefinitionManager.h"
#include "client/config/records/PhraseType.h"
#include "client/handlers/WireBytes.h"
#include "client/login/LoginRecords.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/state/ChatHistory.h"
#include "client/state/ChatText.h"
#include "client/state/GroupChannel.h"
#include "client/state/GroupRecords.h"
#include "client/state/GroupSlots.h"
#include "client/state/SocialLists.h"
#include "core/log/Logger.h"

namespace mrv {

namespace {

// Turns chat packets into entries of the chat history. Eleven packets share RunChatMember, steered
// by a constant row that says which fields the packet carries; the game message, the filter values
// and overhead chat have flows of their own. The shared flow waits for the code table, reads the
// header, finds the group, drops repeats and filtered senders, fetches the phrase, records the
// message id and only then decodes the body. That order matters: a packet sent back to wait for
// loading must not have its id recorded yet, or its next run would be dropped as a repeat.
constexpr int32_t kGameMessageOpcode = 2;
constexpr int32_t kFiltersOpcode = 73;
constexpr int32_t kOverheadOpcode = 74;
constexpr int32_t kSecondSetBit = 0x8000;

// Where a message belongs: nowhere in particular, a roster slot or the group channel.
enum class Owner : uint8_t { None, Roster, GroupChannel };

// What a chat packet carries, in wire order, and how its message is stored.
struct ChatMember {
    // Used only to name the packet when it is rejected; it plays no part in choosing the row.
    int32_t opcode;
    bool displayFlag;  // display flag, name, [display name]
    Owner owner;       // Roster: a slot byte first
    bool name;         // a name (without a display flag)
    bool groupName;    // a group name string after the names
    // Five bytes on the wire. It turns on the repeat check and decides what happens to typed text
    // that does not decode.
    bool messageId;
    // One byte. Without it the message skips both the typed chat restriction and the ignore list.
    bool rank;
    bool variant;      // a variant byte after the rank
    bool phrase;       // else Huffman text
    // Types: [0] the plain (primary, variant 1, rank without alternate types) one, [1] the other.
    int32_t types[2];
};

// Read as: flag, name, display name if the flag is 1, group name, id, rank, then Huffman text.
// Both types are 9, so the rank cannot change the type.
constexpr ChatMember kNamedChannelChat{14, true, Owner::None, false, true, true, true, false, false, {9, 9}};
// Type 3, or 7 when the sender's rank has alternate types.
constexpr ChatMember kPrivateChat{21, true, Owner::None, false, false, true, true, false, false, {3, 7}};
constexpr ChatMember kPrivatePhrase{86, true, Owner::None, false, false, true, true, false, true, {18, 18}};
constexpr ChatMember kNamedChannelPhrase{72, true, Owner::None, false, true, true, true, false, true, {20, 20}};
// Type 41 for the primary group slot and 44 for any other slot.
constexpr ChatMember kRosterChat{51, false, Owner::Roster, true, false, true, true, false, false, {41, 44}};
constexpr ChatMember kRosterPhrase{46, false, Owner::Roster, true, false, true, true, false, true, {42, 45}};
// Carries neither name nor rank, so it is stored with empty names and rank -1 and is never
// filtered by sender.
constexpr ChatMember kRosterNotice{92, false, Owner::Roster, false, false, true, false, false, false, {43, 46}};
// Type 22 when the variant byte is 1, otherwise 24.
constexpr ChatMember kChannelChat{186, false, Owner::GroupChannel, true, false, true, true, true, false, {22, 24}};
constexpr ChatMember kChannelPhrase{134, false, Owner::GroupChannel, true, false, true, true, true, true, {23, 25}};
// No message id, so repeats are not detected and text that does not decode is rejected at once.
constexpr ChatMember kNamedChat{113, false, Owner::None, true, false, false, false, false, false, {6, 6}};
constexpr ChatMember kNamedPhrase{61, false, Owner::None, true, false, false, false, false, true, {19, 19}};

bool TypedChatRestricted(const HandlerContext& context)
{
    const LoginReplyRecord* reply = context.loginReply ? context.loginReply->get() : nullptr;
    const LoginFlagsRecord* flags = context.loginFlags ? context.loginFlags->get() : nullptr;
    // The phrase-only mark counts only while typed chat is not allowed by the same record. The
    // flags record below restricts by itself, and a record that is absent restricts nothing.
    if (reply != nullptr && reply->m_phraseChatOnly && !reply->m_typedChatAllowed) return true;
    return flags != nullptr && flags->m_typedChatOff;
}

bool Ignored(const HandlerContext& context, const std::string& name)
{
    // Without social lists nobody is ignored.
    return context.social != nullptr && context.social->IsIgnored(name);
}

RecentChatIds& Recent(HandlerContext& context)
{
    // The repeat check needs a list even when the context brings none, so the shared one stands
    // in.
    return context.recentChatIds ? *context.recentChatIds : RecentChatIds::Shared();
}

// Null once the code table is built; Retry while it is on its way. A table the content does not
// hold (or no codec) fails the packet: waiting could not end, and a kept packet holds back every
// later packet of the connection.
const HandlerStatus* CodecCheck(HandlerContext& context, int32_t opcode)
{
    if (context.chatCodec == nullptr) return &RejectPacket(opcode, "no chat text codec");
    // Asked again on each run, so a retried packet goes on as soon as the table is ready.
    const ArchiveStatus* status = context.chatCodec->Load();
    if (status == ArchiveStatus::Ready) return nullptr;
    if (status == ArchiveStatus::Pending) return &HandlerStatus::Retry;
    return &RejectPacket(opcode, "the chat code table is missing");
}

PhraseTypeList* Phrases(HandlerContext& context)
{
    // A callback in the context wins outright: if it returns null, the definitions are not tried.
    if (context.phrases) return context.phrases();
    return context.definitions ? context.definitions->Phrases() : nullptr;
}

// The phrase of id, or null with status set: Retry while the list is not made or the id's set
// still loads; a loaded set without the id fails the packet, which waiting could not mend.
std::shared_ptr<PhraseType> FetchPhrase(HandlerContext& context, int32_t opcode, uint16_t id,
                                        const HandlerStatus*& status)
{
    PhraseTypeList* list = Phrases(context);
    if (list == nullptr) {
        status = &HandlerStatus::Retry;
        return nullptr;
    }
    std::shared_ptr<PhraseType> phrase = list->Get(id);
    // status stays untouched on success, so callers may read it only when the result is null.
    if (phrase) return phrase;
    // A null phrase can mean not loaded yet or not there, and the set that owns the id tells
    // which. Id 0x8005 has the top bit and asks the second set; 0x0005 asks the first.
    const PhraseDataSet& set = (id & kSecondSetBit) != 0 ? list->Second() : list->First();
    status = set.IsLoading(1) ? &HandlerStatus::Retry : &RejectPacket(opcode, "no phrase of that id");
    return nullptr;
}

// The phrase text from the values at the read position; false when they run past the payload.
bool BuildPhrase(const PhraseType& phrase, PacketT& in, std::string& text)
{
    // The values follow the phrase id in the payload. text is overwritten even when the result is
    // false, so the caller must drop it then.
    text = phrase.BuildText(in);
    return !in.Failed();
}

// The escaped text at the read position (the code table is built), or the status to return:
// Retry for a stream that does not decode once the message id is recorded (the copy is then
// dropped as a repeat); without an id such a stream would come back unchanged for ever, so it
// is dropped.
const HandlerStatus* DecodeTyped(HandlerContext& context, int32_t opcode, PacketT& in, std::string& text,
                                 bool idRecorded)
{
    if (!context.chatCodec->DecodeLoaded(text, in)) {
        if (idRecorded) return &HandlerStatus::Retry;
        return &RejectPacket(opcode, "chat text that runs past its packet or leaves the code tree");
    }
    text = EscapeChatText(text);
    return nullptr;
}

uint32_t ReadMessageId(PacketT& in)
{
    // The first of the five id bytes is dropped so that the rest fit 32 bits: 0x0102 followed by
    // 0x030405 gives 0x02030405.
    const uint32_t high = in.ReadU16() & 0xFF;
    const uint32_t low = uint32_t(wire::ReadU24(in));
    return high << 24 | low;
}

const HandlerStatus& RunChatMember(const ChatMember& m, HandlerContext& context, PacketT& in)
{
    // Comes before any read, so a packet that must wait is left at its start. Phrase packets do
    // not use the codec and never wait for it.
    if (!m.phrase) {
        if (const HandlerStatus* status = CodecCheck(context, m.opcode)) return *status;
    }
    if (context.chat == nullptr) return RejectPacket(m.opcode, "no chat history");
    uint8_t slot = 0;
    std::string name;
    std::string displayName;
    std::string groupName;
    if (m.owner == Owner::Roster) slot = in.ReadU8();
    if (m.displayFlag) {
        const uint8_t flag = in.ReadU8();
        // The failure test covers the flag and a slot byte before it; without it a missing flag
        // would pass as 0.
        if (in.Failed() || !wire::ReadText(in, name)) return RejectPacket(m.opcode, "name cut short");
        if (flag == 1) {
            if (!wire::ReadText(in, displayName)) return RejectPacket(m.opcode, "display name cut short");
        } else {
            // Any flag but 1 means no second name was sent. Copying keeps displayName usable in
            // the ignore check and the stored message.
            displayName = name;
        }
    } else if (m.name) {
        if (in.Failed() || !wire::ReadText(in, name)) return RejectPacket(m.opcode, "name cut short");
        displayName = name;
    }
    if (m.groupName && !wire::ReadText(in, groupName)) return RejectPacket(m.opcode, "group name cut short");
    // Fields the row lacks consume no bytes and stay 0.
    const uint32_t id = m.messageId ? ReadMessageId(in) : 0;
    const uint8_t rankByte = m.rank ? in.ReadU8() : 0;
    const uint8_t variant = m.variant ? in.ReadU8() : 0;
    // One test covers the id, rank and variant, and the slot byte when no name followed it.
    if (in.Failed()) return RejectPacket(m.opcode, "payload cut short");
    const ChatRank* rank = m.rank ? &ChatRankTable::Row(rankByte) : nullptr;

    int32_t type = m.types[0];
    if (m.owner == Owner::Roster) {
        std::shared_ptr<GroupRoster> roster = context.groupSlots ? context.groupSlots->Roster(slot) : nullptr;
        // A message for a group the client does not hold is dropped as handled; waiting is not
        // tried and its id is not recorded.
        if (!roster) return HandlerStatus::Handled;
        groupName = roster->m_name;
        if (slot != kPrimaryGroupSlot) type = m.types[1];
    } else if (m.owner == Owner::GroupChannel) {
        const GroupChannel* channel = context.groupChannel ? context.groupChannel->Get().get() : nullptr;
        if (channel == nullptr) return HandlerStatus::Handled;
        groupName = channel->m_name;
        if (variant != 1) type = m.types[1];
    } else if (rank != nullptr && rank->altTypes) {
        type = m.types[1];
    }

    // Before the phrase is fetched, so a repeat never waits for a phrase set to load.
    if (m.messageId && Recent(context).Contains(id)) return HandlerStatus::Handled;
    // Ranks that are not filterable pass both checks below, even when the sender is on the ignore
    // list.
    if (rank != nullptr && rank->filterable) {
        // The restriction is on typed text; phrases still get through to the ignore check.
        if (!m.phrase && TypedChatRestricted(context)) return HandlerStatus::Handled;
        if (Ignored(context, m.displayFlag ? displayName : name)) return HandlerStatus::Handled;
    }

    std::shared_ptr<PhraseType> phrase;
    uint16_t pid = 0;
    if (m.phrase) {
        pid = in.ReadU16();
        if (in.Failed()) return RejectPacket(m.opcode, "phrase id cut short");
        const HandlerStatus* status = nullptr;
        phrase = FetchPhrase(context, m.opcode, pid, status);
        // FetchPhrase sets status whenever it returns null, so this dereference holds.
        if (!phrase) return *status;
    }
    // After the last wait for loading and before the body is decoded. Typed text that then fails
    // to decode returns Retry, and its next run ends at the repeat check above.
    if (m.messageId) Recent(context).Record(id);

    std::string text;
    // -1 marks typed text; a phrase message stores its id, which is 0 to 65535.
    int32_t phraseId = -1;
    if (phrase) {
        if (!BuildPhrase(*phrase, in, text)) return RejectPacket(m.opcode, "phrase values cut short");
        phraseId = pid;
    } else if (const HandlerStatus* status = DecodeTyped(context, m.opcode, in, text, m.messageId)) {
        return *status;
    }

    const std::string prefix = rank != nullptr ? ChatRankTable::IconPrefix(*rank) : std::string();
    // The rank icon goes only before the two shown names; the bare name is passed separately. Rank
    // -1 means that the packet carried none.
    context.chat->AddMessage(type, 0, prefix + name, prefix + displayName, name, text, rank ? rank->rank : -1,
                             groupName, phraseId);
    return HandlerStatus::Handled;
}

}  // namespace

const HandlerStatus& HandleNamedChannelChat(HandlerContext& c, PacketT& in, int32_t) { return RunChatMember(kNamedChannelChat, c, in); }
const HandlerStatus& HandlePrivateChat(HandlerContext& c, PacketT& in, int32_t) { return RunChatMember(kPrivateChat, c, in); }
const HandlerStatus& HandlePrivatePhrase(HandlerContext& c, PacketT& in, int32_t) { return RunChatMember(kPrivatePhrase, c, in); }
const HandlerStatus& HandleNamedChannelPhrase(HandlerContext& c, PacketT& in, int32_t) { return RunChatMember(kNamedChannelPhrase, c, in); }
const HandlerStatus& HandleRosterChat(HandlerContext& c, PacketT& in, int32_t) { return RunChatMember(kRosterChat, c, in); }
const HandlerStatus& HandleRosterPhrase(HandlerContext& c, PacketT& in, int32_t) { return RunChatMember(kRosterPhrase, c, in); }
const HandlerStatus& HandleRosterNotice(HandlerContext& c, PacketT& in, int32_t) { return RunChatMember(kRosterNotice, c, in); }
const HandlerStatus& HandleGroupChannelChat(HandlerContext& c, PacketT& in, int32_t) { return RunChatMember(kChannelChat, c, in); }
const HandlerStatus& HandleGroupChannelPhrase(HandlerContext& c, PacketT& in, int32_t) { return RunChatMember(kChannelPhrase, c, in); }
const HandlerStatus& HandleNamedChat(HandlerContext& c, PacketT& in, int32_t) { return RunChatMember(kNamedChat, c, in); }
const HandlerStatus& HandleNamedPhrase(HandlerContext& c, PacketT& in, int32_t) { return RunChatMember(kNamedPhrase, c, in); }

const HandlerStatus& HandleGameMessage(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t type = in.ReadSmart();
    const int32_t value = in.ReadI32();
    const uint8_t flags = in.ReadU8();
    std::string name1;
    std::string name2;
    std::string text;
    if (in.Failed()) return RejectPacket(kGameMessageOpcode, "payload cut short");
    // Bit 2 counts only together with bit 1: flags 3 reads two names, 1 reads one and copies it,
    // and 2 reads none.
    if ((flags & 1) != 0) {
        if (!wire::ReadText(in, name1)) return RejectPacket(kGameMessageOpcode, "name cut short");
        if ((flags & 2) != 0) {
            if (!wire::ReadText(in, name2)) return RejectPacket(kGameMessageOpcode, "second name cut short");
        } else {
            name2 = name1;
        }
    }
    if (!wire::ReadText(in, text)) return RejectPacket(kGameMessageOpcode, "text cut short");
    switch (type) {
    case 96:
    case 99:
        // Type 96 prints with 4 and type 99 with 1. These types return before the history is
        // needed, so they work without one.
        if (context.chatConsole) context.chatConsole->PrintLine(type == 96 ? 4 : 1, text);
        return HandlerStatus::Handled;
    case 98:
        if (context.chatConsole) context.chatConsole->SetInputLine(text);
        return HandlerStatus::Handled;
    default: break;
    }
    if (context.chat == nullptr) return RejectPacket(kGameMessageOpcode, "no chat history");
    // A message without names cannot be matched to a sender and is never ignored.
    if (!name2.empty() && Ignored(context, name2)) return HandlerStatus::Handled;
    context.chat->AddMessage(type, value, name1, name2, name1, text, -1, std::string(), -1);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleChatFilters(HandlerContext& context, PacketT& in, int32_t)
{
    const uint8_t first = in.ReadU8();
    const uint8_t second = in.ReadU8();
    if (in.Failed()) return RejectPacket(kFiltersOpcode, "payload cut short");
    if (context.chat == nullptr) return RejectPacket(kFiltersOpcode, "no chat history");
    // Negates the byte modulo 256: 1 becomes 255 and 255 becomes 1. The remainder keeps 0 at 0
    // instead of 256.
    context.chat->filterSettingA = (256 - first) % 256;
    // Flips the top bit: 0x80 becomes 0 and 0 becomes 128.
    context.chat->filterSettingB = second ^ 0x80;
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleOverheadChat(HandlerContext& context, PacketT& in, int32_t)
{
    if (const HandlerStatus* status = CodecCheck(context, kOverheadOpcode)) return *status;
    if (context.chat == nullptr) return RejectPacket(kOverheadOpcode, "no chat history");
    const int32_t index = in.ReadU16();
    int32_t effects = in.ReadU16();
    const uint8_t rankByte = in.ReadU8();
    if (in.Failed()) return RejectPacket(kOverheadOpcode, "payload cut short");
    // The index is read unsigned, so only the upper bound needs a test before the lookup.
    if (index >= PlayerUpdateDecoder::kSlots) return RejectPacket(kOverheadOpcode, "player index beyond the table");
    // playerList takes precedence over players when both are set.
    PlayerUpdateDecoder* players = context.playerList ? context.playerList : context.players;
    const std::shared_ptr<PlayerEntity> player = players ? players->Get(index) : nullptr;
    // Only a later packet of this connection could fill the slot, and a kept packet holds those
    // back: a message for an empty slot is dropped.
    if (!player) return RejectPacket(kOverheadOpcode, "no player in that slot");
    const ChatRank& rank = ChatRankTable::Row(rankByte);
    // The top bit of the effects says whether a phrase id or Huffman text follows.
    const bool isPhrase = (effects & 0x8000) != 0;
    std::string text;
    int32_t phraseId = -1;
    if (isPhrase) {
        const uint16_t pid = in.ReadU16();
        if (in.Failed()) return RejectPacket(kOverheadOpcode, "phrase id cut short");
        const HandlerStatus* status = nullptr;
        std::shared_ptr<PhraseType> phrase = FetchPhrase(context, kOverheadOpcode, pid, status);
        if (!phrase) return *status;
        if (!BuildPhrase(*phrase, in, text)) return RejectPacket(kOverheadOpcode, "phrase values cut short");
        // The marker bit must go before the effects are split: 0x8203 becomes 0x0203, which gives
        // 2 and 3 below.
        effects &= 0x7FFF;
        phraseId = pid;
    } else if (const HandlerStatus* status = DecodeTyped(context, kOverheadOpcode, in, text, false)) {
        return *status;
    }
    // Here the body is decoded before the sender is filtered, so a malformed body is rejected even
    // from an ignored player.
    if (player->name.empty()) return HandlerStatus::Handled;
    if (rank.filterable) {
        if (!isPhrase && TypedChatRestricted(context)) return HandlerStatus::Handled;
        // The ignore list is matched against listName, not the name that is shown.
        if (Ignored(context, player->listName)) return HandlerStatus::Handled;
    }
    // Trimmed once, so the overhead text and the history entry are the same.
    text = TrimChatText(text);
    player->SetOverheadText(text, effects >> 8, effects & 0xFF);
    // A phrase is type 17 whatever the rank; typed text is 1 for a rank with alternate types and 2
    // otherwise.
    const int32_t type = isPhrase ? 17 : (rank.altTypes ? 1 : 2);
    const std::string prefix = ChatRankTable::IconPrefix(rank);
    context.chat->AddMessage(type, 0, prefix + player->GetTitledName(true), prefix + player->name, player->name, text,
                             rank.rank, std::string(), phraseId);
    return HandlerStatus::Handled;
}

}  // namespace mrv
