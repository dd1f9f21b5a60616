// The small client request packets a script sends straight to the game server (a text, a number
// or nothing), the text-request packet with two or three texts, and the two instructions that
// open a web address in the system browser. Every packet goes out on the active connection (the
// world's while connected, else the lobby's); without one nothing is sent and the script goes on.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/system/Clipboard.h"
#include "client/protocol/Cp1252Text.h"
#include "client/protocol/OutgoingPacket.h"
#include "client/protocol/PacketTables.h"
#include "client/protocol/ServerConnection.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/ScriptState.h"
#include "client/script/instructions/TextReading.h"
#include "core/log/Logger.h"

namespace mrv {
namespace {

constexpr int32_t kTextRequestPacket = 53;
// Bytes one text takes in a packet, counted as the packet writes it (its closing 0 included).
size_t TextBytes(const std::string& text) { return Cp1252Length(text); }

std::shared_ptr<OutgoingPacket> NewPacket(ServerConnection& connection, int32_t opcode)
{
    const PacketDescriptor& descriptor = ClientPacketTable[size_t(opcode)];
    return OutgoingPacket::Create(descriptor, descriptor.m_size, connection.OutCipher());
}

// Packets with a one-byte length that the sender writes itself: the characters + 1, then the
// text and its 0. A text whose length does not fit the byte is not sent.
ScriptStatus& SendLengthByteText(ScriptClient& client, ScriptState& state, int32_t opcode)
{
    const std::string text(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    const std::shared_ptr<ServerConnection> connection = client.TextConnection();
    if (!connection) return ScriptStatus::Continue;
    // Checked before the packet is made: making it draws its opcode from the cipher.
    const size_t bytes = TextBytes(text);
    if (bytes > OutgoingPacket::kVarByteRoom) {
        Logger::Instance().Printf("Client packet %d: a text of %zu characters does not fit, not sent", opcode, bytes - 1);
        return ScriptStatus::Continue;
    }
    std::shared_ptr<OutgoingPacket> packet = NewPacket(*connection, opcode);
    packet->WriteU8(uint8_t(bytes));
    packet->WriteText(text);
    connection->QueuePacket(packet);
    return ScriptStatus::Continue;
}

ScriptStatus& SendShort(ScriptClient& client, ScriptState& state, int32_t opcode)
{
    const int32_t value = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const std::shared_ptr<ServerConnection> connection = client.TextConnection();
    if (!connection) return ScriptStatus::Continue;
    std::shared_ptr<OutgoingPacket> packet = NewPacket(*connection, opcode);
    packet->WriteU16(uint16_t(uint32_t(value) & 0xFFFF));
    connection->QueuePacket(packet);
    return ScriptStatus::Continue;
}

// Packet 53: the 16-bit length, the three texts each with its 0, then the flags. A request that
// does not fit the packet's room (less than the 16-bit field can count) is not sent.
void SendTextRequest(ScriptClient& client, const std::string& first, const std::string& second,
                     const std::string& third, uint8_t flags)
{
    const std::shared_ptr<ServerConnection> connection = client.TextConnection();
    if (!connection) return;
    const size_t length = TextBytes(first) + TextBytes(second) + TextBytes(third) + 1;
    if (length > OutgoingPacket::kVarShortRoom) {
        Logger::Instance().Printf("Client packet %d: a request of %zu bytes does not fit, not sent", kTextRequestPacket, length);
        return;
    }
    std::shared_ptr<OutgoingPacket> packet = NewPacket(*connection, kTextRequestPacket);
    packet->BeginLength();
    packet->WriteText(first);
    packet->WriteText(second);
    packet->WriteText(third);
    packet->WriteU8(flags);
    packet->EndLength();
    connection->QueuePacket(packet);
}

}  // namespace

ScriptStatus& OpSendShortTextA(ScriptClient& client, ScriptState& state) { return SendLengthByteText(client, state, 81); }
ScriptStatus& OpSendShortTextB(ScriptClient& client, ScriptState& state) { return SendLengthByteText(client, state, 61); }
ScriptStatus& OpSendShortTextC(ScriptClient& client, ScriptState& state) { return SendLengthByteText(client, state, 97); }

// Packet 119: the text read as a decimal number (no digits give 0), as 32 bits.
ScriptStatus& OpSendTextAsNumber(ScriptClient& client, ScriptState& state)
{
    const std::string text(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    const std::shared_ptr<ServerConnection> connection = client.TextConnection();
    if (!connection) return ScriptStatus::Continue;
    // strtol's long is wider than the field: its low 32 bits are sent.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    std::shared_ptr<OutgoingPacket> packet = NewPacket(*connection, 119);
    packet->WriteU32(uint32_t(uint64_t(value) & 0xFFFFFFFFu));
    connection->QueuePacket(packet);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSendShortValueA(ScriptClient& client, ScriptState& state) { return SendShort(client, state, 23); }
ScriptStatus& OpSendShortValueB(ScriptClient& client, ScriptState& state) { return SendShort(client, state, 89); }

ScriptStatus& OpSendEmptyRequest(ScriptClient& client, ScriptState&)
{
    const std::shared_ptr<ServerConnection> connection = client.TextConnection();
    if (connection) connection->QueuePacket(NewPacket(*connection, 79));
    return ScriptStatus::Continue;
}

ScriptStatus& OpSendTwoTextRequest(ScriptClient& client, ScriptState& state)
{
    const int32_t flag = state.PopInt();
    const std::string second(state.PopString().AsString());
    const std::string first(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    SendTextRequest(client, first, second, std::string(), flag == 1 ? 1 : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSendThreeTextRequest(ScriptClient& client, ScriptState& state)
{
    const int32_t flag = state.PopInt();
    const std::string third(state.PopString().AsString());
    const std::string second(state.PopString().AsString());
    const std::string first(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    SendTextRequest(client, first, second, third, uint8_t(2 | (flag == 1 ? 1 : 0)));
    return ScriptStatus::Continue;
}

// A page of the web site: its base address and the path as given. OpenUrl opens only http and
// https addresses; the flag is not used.
ScriptStatus& OpOpenSitePage(ScriptClient& client, ScriptState& state)
{
    (void)state.PopInt();
    const std::string path(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    const std::string base = client.WebSiteAddress();
    if (!base.empty()) (void)OpenUrl(base + path);
    return ScriptStatus::Continue;
}

ScriptStatus& OpOpenWebAddress(ScriptClient&, ScriptState& state)
{
    (void)state.PopInt();
    const std::string address(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    (void)OpenUrl(address);
    return ScriptStatus::Continue;
}

}  // namespace mrv
