// The account, session, control and link packets.
#include "client/handlers/SessionHandlers.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "app/system/Clipboard.h"
#include "client/handlers/WireBytes.h"
#include "client/handlers/WorldSwitchHandlers.h"
#include "client/login/AccountSessions.h"
#include "client/login/LoginRecords.h"
#include "client/protocol/OutgoingPacket.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/ServerConnection.h"
#include "client/scene/MapModules.h"
#include "client/scene/WorldViewModule.h"
#include "client/state/CellStateArray.h"
#include "client/state/ChangeTracker.h"
#include "client/state/ClientUid.h"
#include "client/state/KeyedValueStore.h"
#include "client/state/ServerSlotTable.h"
#include "client/ui/menu/Minimenu.h"
#include "core/hash/Crc32.h"
#include "core/text/TextConvert.h"

namespace mrv {

namespace {

using namespace wire;

// The stamp that SetStatus marks after either status value is stored.
constexpr uint32_t kStatusStamp = 2;
// Index of the echo reply's row in ClientPacketTable, which also supplies its size.
constexpr int32_t kEchoReplyPacket = 24;

// The value is written even when the read fails, so it may be used only after a true result.
bool ReadByte(PacketT& in, uint8_t& value)
{
    value = in.ReadU8();
    return !in.Failed();
}

// Two steps can be null: the context's pointer to the holder, and the record inside the holder.
LoginReplyRecord* Session(const HandlerContext& context)
{
    return context.loginReply != nullptr ? context.loginReply->get() : nullptr;
}

// One byte of a reply code into the account session's writer.
template <void (AccountCreationSession::*Writer)(int32_t)>
const HandlerStatus& ReplyCode(HandlerContext& context, PacketT& in, int32_t opcode)
{
    // The byte is read before the account is looked at, so a cut payload is rejected whether or
    // not an account session exists. The writer is a template argument, which lets each reply
    // handler name just its setter and opcode.
    uint8_t value = 0;
    if (!ReadByte(in, value)) return RejectPacket(opcode, "payload cut short");
    if (context.account) (context.account->*Writer)(value);
    return HandlerStatus::Handled;
}

// One byte into the session record through set (nothing without a session).
template <typename Set>
const HandlerStatus& SessionByte(HandlerContext& context, PacketT& in, int32_t opcode, Set set)
{
    uint8_t value = 0;
    if (!ReadByte(in, value)) return RejectPacket(opcode, "payload cut short");
    // set runs only with a live record, so the lambdas passed in need no null check.
    if (LoginReplyRecord* session = Session(context)) set(*session, value);
    return HandlerStatus::Handled;
}

// The field is chosen by member pointer, so both status packets share the null checks and the
// mark. The mark is made even when the value is the same as before, but not when there is no
// record to store it in.
void SetStatus(HandlerContext& context, int32_t CellStateArray::*field, int32_t value)
{
    CellStateArray* stats = context.stats != nullptr ? context.stats->get() : nullptr;
    if (stats == nullptr) return;
    stats->*field = value;
    if (context.changes) context.changes->Mark(kStatusStamp);
}

void CountReceived(HandlerContext& context)
{
    if (context.keyedValues) context.keyedValues->MarkChanged();
}

}  // namespace

// Stops at a zero byte, at the limit or at the end of the payload, and a text that ends without a
// zero is returned as it stands. A null cipher reads the bytes as plain text.
std::string ReadCipheredText(PacketT& in, size_t limit, IsaacRandom* cipher)
{
    std::string text;
    for (size_t read = 0; read < limit && in.Remaining() > 0; ++read) {
        uint8_t c = in.ReadU8();
        // One cipher output is used per byte read, the terminator included. Drawing one more or
        // one fewer would shift the decoding of everything that follows on this cipher. The
        // subtraction wraps at 256: wire byte 0x46 with output 0x05 gives 0x41, 'A', and 0x02 with
        // 0x05 gives 0xFD.
        if (cipher) c = uint8_t(c - uint8_t(cipher->Next()));
        // The end is tested after decoding, because the terminator is ciphered as well.
        if (c == 0) break;
        // Only 0x80 to 0x9F differ between Windows-1252 and Unicode: 0x80 is the euro sign,
        // U+20AC. Other byte values equal their code points, so 0xE9 is appended as U+00E9.
        AppendUtf8CodePoint(c >= 0x80 && c <= 0x9F ? Cp1252CodePoint(c) : uint32_t(c), text);
    }
    return text;
}

void OpenExternalUrl(const char* text)
{
    // A null text becomes an empty one, since building a std::string from null is undefined.
    const std::string link = text != nullptr ? text : "";
    (void)OpenUrl(link);
}

// Account replies ---------------------------------------------------------------------------------

const HandlerStatus& HandleCheckReplyA(HandlerContext& context, PacketT& in, int32_t)
{
    return ReplyCode<&AccountCreationSession::SetCheckResultA>(context, in, 175);
}

const HandlerStatus& HandleCreateReply(HandlerContext& context, PacketT& in, int32_t)
{
    return ReplyCode<&AccountCreationSession::SetCreateResult>(context, in, 173);
}

const HandlerStatus& HandleCheckReplyB(HandlerContext& context, PacketT& in, int32_t)
{
    return ReplyCode<&AccountCreationSession::SetCheckResultB>(context, in, 172);
}

const HandlerStatus& HandleTextResultReply(HandlerContext& context, PacketT& in, int32_t)
{
    return ReplyCode<&AccountCreationSession::SetTextResult>(context, in, 183);
}

const HandlerStatus& HandleTextReply(HandlerContext& context, PacketT& in, int32_t)
{
    // The search stays within the unread bytes, so a missing terminator shows up as the end of the
    // range and is rejected with the position unmoved.
    const size_t left = in.Remaining();
    const uint8_t* start = in.Data() + in.position;
    const uint8_t* end = std::find(start, start + left, uint8_t(0));
    if (end == start + left) return RejectPacket(142, "text without its terminator");
    // The text is handed over as a pointer into the packet's data with its length, terminator
    // excluded. An empty text is valid and has length 0.
    if (context.account) context.account->SetTextReply(start, size_t(end - start));
    // The extra one steps over the terminator: a two-letter text moves the position by 3.
    in.Skip(size_t(end - start) + 1);
    return HandlerStatus::Handled;
}

// The host and all three numbers are read before anything is stored, so a cut packet leaves the
// lobby server as it was.
const HandlerStatus& HandleSetLobbyServer(HandlerContext& context, PacketT& in, int32_t)
{
    std::string host;
    if (!ReadText(in, host)) return RejectPacket(177, "host without its terminator");
    const uint16_t node = in.ReadU16();
    const uint16_t port = in.ReadU16();
    const uint16_t securePort = in.ReadU16();
    if (in.Failed()) return RejectPacket(177, "payload cut short");
    if (context.worldSelection) context.worldSelection->SetLobbyServer(host, node, port, securePort);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleWorldListFragment(HandlerContext& context, PacketT& in, int32_t length)
{
    // Tested before the world selection is consulted, so an empty fragment is rejected even when
    // there is nobody to receive it.
    if (length < 1) return RejectPacket(150, "fragment without its flag byte");
    if (context.worldSelection && !context.worldSelection->ReceiveListFragment(in, length)) {
        return RejectPacket(150, "fragment cut short");
    }
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleSessionRestart(HandlerContext& context, PacketT&, int32_t)
{
    // The work is done by the callback in the context; without one the packet has no effect.
    if (context.restartSession) context.restartSession();
    return HandlerStatus::Handled;
}

// Player state values -----------------------------------------------------------------------------

const HandlerStatus& HandleSessionAddress(HandlerContext& context, PacketT& in, int32_t)
{
    const uint32_t address = in.ReadU32();
    if (in.Failed()) return RejectPacket(99, "payload cut short");
    // Stored only after the read is known to be complete; without a session the value is dropped.
    if (LoginReplyRecord* session = Session(context)) session->ipAddress = address;
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleSessionEntity(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t entity = ReadU24(in);
    if (in.Failed()) return RejectPacket(144, "payload cut short");
    if (LoginReplyRecord* session = Session(context)) session->entityReference = entity;
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleSessionValueA(HandlerContext& context, PacketT& in, int32_t)
{
    return SessionByte(context, in, 166, [](LoginReplyRecord& s, uint8_t b) { s.pairA = N(b); });
}

const HandlerStatus& HandleSessionValueB(HandlerContext& context, PacketT& in, int32_t)
{
    return SessionByte(context, in, 170, [](LoginReplyRecord& s, uint8_t b) { s.pairB = S(b); });
}

const HandlerStatus& HandleSessionSignedValue(HandlerContext& context, PacketT& in, int32_t)
{
    LoginReplyRecord* session = Session(context);
    // Unlike the other session values, this one is not checked for length when there is no
    // session.
    if (session == nullptr) return HandlerStatus::Handled;  // consumed unread
    const int32_t raw = ReadU24(in);
    const uint8_t flag = in.ReadU8();
    if (in.Failed()) return RejectPacket(184, "payload cut short");
    // Extends the sign of a 24-bit value: 0xFFFFFF becomes 16777215 - 16777216 = -1, and 0x7FFFFF
    // stays 8388607.
    session->signed24 = (raw & 0x800000) != 0 ? raw - 0x1000000 : raw;
    // Only the value 1 switches this on; any other byte switches it off.
    session->m_phraseChatOnly = flag == 1;
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleStatusValueA(HandlerContext& context, PacketT& in, int32_t)
{
    uint8_t value = 0;
    if (!ReadByte(in, value)) return RejectPacket(59, "payload cut short");
    // The byte is stored unsigned, 0 to 255, whereas HandleStatusValueB stores a signed 16-bit
    // value that can be negative.
    SetStatus(context, &CellStateArray::statusValue1, value);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleStatusValueB(HandlerContext& context, PacketT& in, int32_t)
{
    const int16_t value = in.ReadI16();
    if (in.Failed()) return RejectPacket(10, "payload cut short");
    SetStatus(context, &CellStateArray::statusValue2, value);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleServerSlot(HandlerContext& context, PacketT& in, int32_t)
{
    if (context.serverSlots == nullptr) return HandlerStatus::Handled;
    // The table reads the packet itself; its refusal becomes Failed without a log line from here.
    return context.serverSlots->ApplyPacket(in) ? HandlerStatus::Handled : HandlerStatus::Failed;
}

const HandlerStatus& HandleClientUid(HandlerContext& context, PacketT& in, int32_t)
{
    PlayerTable::Uid uid{};
    in.ReadBytes(uid.data(), uid.size());
    const uint32_t crc = in.ReadU32();
    if (in.Failed()) return RejectPacket(127, "payload cut short");
    // A checksum mismatch is not treated as a malformed packet: it answers Handled and the player
    // keeps the uid it had.
    if (Crc32Update(uid.data(), uid.size(), 0xFFFFFFFFu) != crc) return HandlerStatus::Handled;  // ignored
    if (context.player) context.player->SetUid(uid);
    return HandlerStatus::Handled;
}

// Client control ----------------------------------------------------------------------------------

const HandlerStatus& HandleEchoRequest(HandlerContext& context, PacketT& in, int32_t)
{
    uint8_t echo[8] = {};
    in.ReadBytes(echo, sizeof(echo));
    if (in.Failed()) return RejectPacket(145, "payload cut short");
    const std::shared_ptr<ServerConnection> connection =
        context.dispatcher ? context.dispatcher->GetConnectedConnection() : nullptr;
    // With no connected server there is nowhere to send the reply; the request still counts as
    // handled because its bytes were read.
    if (!connection) return HandlerStatus::Handled;
    // Without a frame counter the reply reports 0.
    const int32_t fps = context.framesPerSecond ? context.framesPerSecond() : 0;
    const PacketDescriptor& reply = ClientPacketTable[kEchoReplyPacket];
    auto packet = OutgoingPacket::Create(reply, reply.m_size, connection->OutCipher());
    // The eight bytes go back in the order they came, ahead of the frame rate.
    for (uint8_t b : echo) packet->WriteU8(b);
    // The rate is sent negated modulo 256: 60 goes out as 196, and 0 stays 0. The clamp comes
    // first, so 300 is sent as 255 (wire byte 1) instead of wrapping to 44.
    packet->WriteU8(uint8_t(0 - std::clamp(fps, 0, 255)));
    connection->QueuePacket(packet);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleMinimapMode(HandlerContext& context, PacketT& in, int32_t)
{
    uint8_t value = 0;
    if (!ReadByte(in, value)) return RejectPacket(28, "payload cut short");
    // The remainder keeps the mode within 0 to 2 for any byte: 4 becomes 1.
    if (context.minimap) context.minimap->GetState().displayMode = value % 3;
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleWorldViewSetting(HandlerContext& context, PacketT& in, int32_t)
{
    uint8_t value = 0;
    if (!ReadByte(in, value)) return RejectPacket(131, "payload cut short");
    if (context.worldView) context.worldView->m_serverViewFlags = value;
    // The change is counted even when there is no view to store the flags in.
    CountReceived(context);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleFaceHereFlag(HandlerContext& context, PacketT& in, int32_t)
{
    uint8_t value = 0;
    if (!ReadByte(in, value)) return RejectPacket(132, "payload cut short");
    CountReceived(context);
    // Only 127 turns the mode on; every other byte turns it off.
    if (context.optionMenu) context.optionMenu->SetFaceHereMode(value == 127);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleConsoleAction(HandlerContext& context, PacketT& in, int32_t)
{
    const uint16_t number = in.ReadU16();
    if (in.Failed()) return RejectPacket(176, "payload cut short");
    // The number is passed on unchecked, so what it selects is up to the receiver.
    if (context.consolePackets) context.consolePackets->RunNumberedAction(number);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleConsoleLine(HandlerContext& context, PacketT& in, int32_t)
{
    std::string text;
    // The terminator is required: a text without one is rejected and nothing is printed.
    if (!ReadText(in, text)) return RejectPacket(143, "text without its terminator");
    if (context.consolePackets) context.consolePackets->PrintSourceLine(text);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandlePlayerOption(HandlerContext& context, PacketT& in, int32_t)
{
    uint8_t slotByte = 0;
    if (!ReadByte(in, slotByte)) return RejectPacket(102, "payload cut short");
    std::string text;
    if (!ReadText(in, text)) return RejectPacket(102, "text without its terminator");
    const uint16_t value = in.ReadU16();
    const uint8_t flag = in.ReadU8();
    if (in.Failed()) return RejectPacket(102, "payload cut short");
    // Bytes 129 to 136 name slots 0 to 7. The test stands after the reads so that a cut packet is
    // rejected even when its slot would be ignored.
    if (slotByte < 129 || slotByte > 136 || context.optionMenu == nullptr) return HandlerStatus::Handled;
    const size_t slot = size_t(slotByte - 129);
    Minimenu::TableEntry& entry = context.optionMenu->Table()[slot];
    // The literal text "null" clears the option, which is stored as an empty string.
    entry.text = text == "null" ? std::string() : text;
    // 0xFFFF stands for no number and is stored as -1; other values keep their range of 0 to
    // 65534.
    entry.number = value == 0xFFFF ? -1 : int32_t(value);
    // The flag is inverted: a zero byte on the wire stores true.
    entry.flag = flag == 0;
    // Comes after the three assignments, so that it works on the finished entry.
    context.optionMenu->UpdateAttackPlayerOp(slot);
    return HandlerStatus::Handled;
}

// Links -------------------------------------------------------------------------------------------

const HandlerStatus& HandleIgnoredLink(HandlerContext&, PacketT& in, int32_t)
{
    // The payload is consumed in full without being looked at.
    in.Skip(in.Remaining());
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleOpenTwoPartLink(HandlerContext&, PacketT& in, int32_t length, IsaacRandom* cipher)
{
    uint8_t mode = 0;
    // The mode byte is not ciphered and must not draw an output, or the first text would decode
    // one step off.
    if (!ReadByte(in, mode)) return RejectPacket(106, "payload cut short");
    // Text 1 is bounded by the bytes after the mode byte, one cipher output per byte read.
    const size_t rest = length > 1 ? size_t(length - 1) : 0;
    // Kept to measure how many bytes the first text used, terminator included.
    const size_t before = in.position;
    const std::string first = ReadCipheredText(in, rest, cipher);
    std::string link = first;
    if (mode == 1) {
        // The second text gets what is left of the payload. With length 20 the two texts share 19
        // bytes; a first text of 7 characters and its terminator use 8, leaving 11. It must be
        // read after the first, since both draw on the same cipher in turn.
        const std::string second = ReadCipheredText(in, rest - (in.position - before), cipher);
        // The second text replaces the first only when it is not empty; otherwise the first stays
        // the link.
        if (!second.empty()) link = second;
    }
    OpenExternalUrl(link.c_str());
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleOpenLink(HandlerContext&, PacketT& in, int32_t length, IsaacRandom* cipher)
{
    // A negative length is taken as 0, because converted to size_t it would become a huge limit.
    const std::string link = ReadCipheredText(in, length > 0 ? size_t(length) : 0, cipher);
    OpenExternalUrl(link.c_str());
    return HandlerStatus::Handled;
}

}  // namespace mrv
