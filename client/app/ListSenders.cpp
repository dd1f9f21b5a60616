// The typed-list entry senders (over the group roster slots) and the chat channel senders: one-byte-length packets with
// texts in code page 1252, on the world-else-lobby connection.
#include <cstdint>
#include <string>
#include <string_view>

#include "client/app/ClientApp.h"
#include "client/app/ClientRecords.h"
#include "client/app/ReportConnections.h"
#include "client/protocol/Cp1252Text.h"
#include "client/protocol/OutgoingPacket.h"
#include "client/state/GroupRecords.h"
#include "client/state/GroupSlots.h"
#include "core/log/Logger.h"

namespace mrv {

namespace {

// Each id is also the index of its descriptor in ClientPacketTable. Packet 50 serves both joining,
// with a name, and leaving, with no payload.
constexpr int32_t kEntryTextPacket = 15;
constexpr int32_t kKickPacket = 17;
constexpr int32_t kEntryChoicePacket = 20;
constexpr int32_t kChannelPacket = 50;
constexpr int32_t kListEntryTextPacket = 94;
// The length byte counts the bytes after it.
constexpr size_t kMaxLength = 255;

// Indexed by language id, 0 to 6; ids 4 and 5 have an empty text. Letters outside ASCII are
// written as UTF-8 bytes.
const char* const kJoinFailed[7] = {
    "The channel you tried to join does not exist.",
    "Der von dir gew\xC3\xBCnschte Chatraum existiert nicht.",
    "Le canal que vous essayez de rejoindre n'existe pas.",
    "O canal que voc\xC3\xAA tentou acessar n\xC3\xA3o existe.",
    "",
    "",
    "El canal al que intentas unirte no existe.",
};
const char* const kNotInChannel[7] = {
    "That user is not in this channel.",
    "Dieser Benutzer befindet sich nicht in diesem Chatraum.",
    "Cet utilisateur n'est pas dans ce canal.",
    "Esse usu\xC3\xA1rio n\xC3\xA3o est\xC3\xA1 no canal.",
    "",
    "",
    "Ese usuario no est\xC3\xA1 en este canal.",
};

const char* Localised(const char* const (&texts)[7], int32_t language)
{
    // An id outside the table, such as -1 or 7, gives an empty text, never null.
    return language >= 0 && language < 7 ? texts[language] : "";
}

int32_t CurrentLanguageId(ClientApp* app)
{
    // Id 0, the English text, also stands in while there is no application or no current language.
    if (app == nullptr) return 0;
    const LanguageRecord* language = app->CurrentLanguage();
    return language != nullptr ? language->id : 0;
}

// A packet of id on the world-else-lobby connection whose payload takes fixed bytes and text
// (terminator included); null when there is no connection or the text does not fit the
// one-byte length (logged).
std::shared_ptr<OutgoingPacket> Begin(ClientApp* app, int32_t id, size_t fixed, std::string_view text,
                                      std::shared_ptr<ServerConnection>& connection)
{
    connection = WorldElseLobbyConnection(app);
    if (!connection) return nullptr;
    // A view with null data means no text and adds nothing, while an empty text still costs its
    // terminator. With 3 fixed bytes, a text of 251 characters gives 3 + 252 = 255 and just fits;
    // one more is refused.
    const size_t length = fixed + (text.data() != nullptr ? Cp1252Length(text) : 0);
    if (length > kMaxLength) {
        Logger::Instance().Printf("Client packet %d: a text of %zu characters does not fit; not sent", id,
                                  Cp1252Length(text) - 1);
        return nullptr;
    }
    const PacketDescriptor& descriptor = ClientPacketTable[size_t(id)];
    // The packet is made with this connection's cipher, so it must be queued on the same
    // connection, which is why that goes back to the caller.
    auto packet = OutgoingPacket::Create(descriptor, descriptor.m_size, connection->OutCipher());
    packet->BeginLength();
    return packet;
}

void Finish(ServerConnection& connection, OutgoingPacket& packet, const std::shared_ptr<OutgoingPacket>& shared)
{
    // The length can be closed only after the caller has written the whole payload, and must be
    // closed before queuing.
    packet.EndLength();
    connection.QueuePacket(shared);
}

// Entry index of a roster slot (primary or secondary): the member's rank is its value.
const GroupRosterMember* EntryAt(ClientApp* app, bool primary, int32_t index)
{
    GroupSlots* slots = app != nullptr ? app->GetGroupSlots() : nullptr;
    if (slots == nullptr || index < 0) return nullptr;
    const std::shared_ptr<GroupRoster>& roster = slots->Roster(primary ? kPrimaryGroupSlot : kSecondaryGroupSlot);
    if (!roster || size_t(index) >= roster->m_members.size()) return nullptr;
    // Points into the roster's own vector without holding the roster, so it must not be kept
    // across a roster change.
    return &roster->m_members[size_t(index)];
}

}  // namespace

void TypedListHolder::SendEntryText(int32_t index)
{
    const GroupRosterMember* entry = EntryAt(m_app, true, index);
    // Only members whose rank is -1 are sent; others are dropped silently.
    if (entry == nullptr || entry->rank != -1) return;
    std::shared_ptr<ServerConnection> connection;
    // The 2 fixed bytes are the u16 index. This count must match what is written besides the text,
    // or the length check is wrong.
    auto packet = Begin(m_app, kEntryTextPacket, 2, entry->name, connection);
    if (!packet) return;
    packet->WriteU16(uint16_t(index));
    packet->WriteText(entry->name);
    Finish(*connection, *packet, packet);
}

// Unlike SendEntryText, this takes a member of any rank. Its 3 fixed bytes are the index and the
// flag.
void TypedListHolder::SendEntryChoice(int32_t index, bool flag)
{
    const GroupRosterMember* entry = EntryAt(m_app, true, index);
    if (entry == nullptr) return;
    std::shared_ptr<ServerConnection> connection;
    auto packet = Begin(m_app, kEntryChoicePacket, 3, entry->name, connection);
    if (!packet) return;
    packet->WriteU16(uint16_t(index));
    packet->WriteU8(flag ? 1 : 0);
    packet->WriteText(entry->name);
    Finish(*connection, *packet, packet);
}

// The flag picks the primary roster when true, the secondary otherwise, and goes into the packet
// as 1 or 0. True means the packet was handed to the connection's queue.
bool TypedListHolder::SendListEntryText(bool first, int32_t index)
{
    const GroupRosterMember* entry = EntryAt(m_app, first, index);
    if (entry == nullptr || entry->rank != -1) return false;
    std::shared_ptr<ServerConnection> connection;
    auto packet = Begin(m_app, kListEntryTextPacket, 3, entry->name, connection);
    if (!packet) return false;
    packet->WriteU8(first ? 1 : 0);
    packet->WriteU16(uint16_t(index));
    packet->WriteText(entry->name);
    Finish(*connection, *packet, packet);
    return true;
}

const char* ChatChannelModule::JoinFailedText(int32_t language) { return Localised(kJoinFailed, language); }

const char* ChatChannelModule::NotInChannelText(int32_t language) { return Localised(kNotInChannel, language); }

void ChatChannelModule::Join(const std::string& name)
{
    // An empty name is not sent: the failure notice is raised locally, if a callback is set.
    if (name.empty()) {
        if (const ChannelMessageCallback& notify = Notifications()[kJoinNotice]) {
            notify(kJoinFailedType, JoinFailedText(CurrentLanguageId(m_app)));
        }
        return;
    }
    std::shared_ptr<ServerConnection> connection;
    auto packet = Begin(m_app, kChannelPacket, 0, name, connection);
    if (!packet) return;
    packet->WriteText(name);
    Finish(*connection, *packet, packet);
}

void ChatChannelModule::Kick(const std::string& name)
{
    if (ChannelName().empty() || name.empty()) {
        if (const ChannelMessageCallback& notify = Notifications()[kMemberNotice]) {
            // Both cases share one text and differ only in type; having no channel wins when the
            // name is empty too.
            notify(ChannelName().empty() ? kNotInChannelType : kNoNameType, NotInChannelText(CurrentLanguageId(m_app)));
        }
        return;
    }
    std::shared_ptr<ServerConnection> connection;
    auto packet = Begin(m_app, kKickPacket, 0, name, connection);
    if (!packet) return;
    packet->WriteText(name);
    Finish(*connection, *packet, packet);
}

void ChatChannelModule::Leave()
{
    std::shared_ptr<ServerConnection> connection;
    // A default view has null data, so the length is 0 and no terminator follows, which sets
    // leaving apart from joining.
    auto packet = Begin(m_app, kChannelPacket, 0, std::string_view(), connection);
    if (!packet) return;
    Finish(*connection, *packet, packet);
}

}  // namespace mrv
