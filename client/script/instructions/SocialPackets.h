// What the chat, social and list-entry senders share: the conversion of a script text to the
// wire's code page and the packets whose length the sender writes itself. A payload that does
// not fit its length field or the packet is not sent (logged), so the stream keeps in step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "client/protocol/Cp1252Text.h"
#include "client/protocol/OutgoingPacket.h"
#include "client/protocol/PacketTables.h"
#include "client/protocol/ServerConnection.h"
#include "client/script/ScriptClient.h"
#include "core/log/Logger.h"

namespace mrv {

// A text field: the text in the wire's code page, as every sender writes it (malformed input
// gives "?", never a 0 byte inside the field), and its 0 byte.
inline std::string TextField(std::string_view text)
{
    std::string field = Utf8ToCp1252(text);
    field.push_back('\0');
    return field;
}

// Queues packet opcode with a one-byte (lengthBytes 1) or two-byte length and the payload on
// the connection; false, with nothing made, when the payload does not fit.
inline bool SendSized(ServerConnection& connection, int32_t opcode, const std::string& payload, int lengthBytes = 1)
{
    const size_t room = lengthBytes == 1 ? OutgoingPacket::kVarByteRoom : OutgoingPacket::kVarShortRoom;
    if (payload.size() > room) {
        Logger::Instance().Printf("Client packet %d: a payload of %zu bytes does not fit, not sent", opcode, payload.size());
        return false;
    }
    const PacketDescriptor& descriptor = ClientPacketTable[size_t(opcode)];
    std::shared_ptr<OutgoingPacket> packet = OutgoingPacket::Create(descriptor, descriptor.m_size, connection.OutCipher());
    if (lengthBytes == 1) {
        packet->WriteU8(uint8_t(payload.size()));
    } else {
        packet->WriteU16(uint16_t(payload.size()));
    }
    packet->WriteBytes(payload.data(), payload.size());
    connection.QueuePacket(packet);
    return true;
}

// A fixed-size packet of the bytes.
inline void SendFixed(ServerConnection& connection, int32_t opcode, const std::string& payload)
{
    const PacketDescriptor& descriptor = ClientPacketTable[size_t(opcode)];
    std::shared_ptr<OutgoingPacket> packet = OutgoingPacket::Create(descriptor, descriptor.m_size, connection.OutCipher());
    packet->WriteBytes(payload.data(), payload.size());
    connection.QueuePacket(packet);
}

inline void AppendU16(std::string& out, uint32_t value)
{
    out.push_back(char((value >> 8) & 0xFF));
    out.push_back(char(value & 0xFF));
}

// The client's language index (0 without a language).
int32_t ScriptLanguageIndex(ScriptClient& client);

}  // namespace mrv
