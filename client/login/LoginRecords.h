// What a completed login leaves with the client: the reply record of the world or lobby
// server and the small flags record, each replaced by the next completed login.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace mrv {

class LoginHost;

struct LoginReplyRecord {
    explicit LoginReplyRecord(LoginHost* host, int32_t clientValue = 0) : owner(host), clientWideValue(clientValue) {}

    LoginHost* owner;
    int32_t replyByte1 = -1;
    int32_t replyByte2 = -1;
    bool m_phraseChatOnly = false;
    int32_t signed24 = -1;
    bool replyFlag4 = false;
    bool m_typedChatAllowed = false;
    bool replyFlag3 = false;
    int32_t lobbyValue2 = -1;
    int32_t lobbyValue3 = -1;
    int32_t lobbyValue5 = -1;
    bool lobbyBit0 = false;
    bool lobbyBit1 = false;
    uint64_t lobbyTimeValue = 0;
    int32_t lobbyValue4 = -1;
    int32_t lobbyValue9 = -1;
    int32_t m_trackedValueA = -1;
    int32_t m_trackedValueB = -1;
    int32_t m_playerIndex = -1;
    std::shared_ptr<void> shared;
    int32_t lobbyValue6 = -1;
    std::string lobbyText;
    int32_t lobbyValue13 = -1;
    int32_t lobbyValue12 = 0;
    // The lobby reply's signed byte: the body type of the account's player, read while the client
    // has no local player entity.
    int32_t signedByte = -1;
    // Server time minus the client's monotonic clock, in milliseconds.
    int64_t serverTimeOffset = -1;
    int32_t clientWideValue = 0;
    bool enteredWorld = false;
    int32_t pairA = 1;
    int32_t pairB = 1;
    // The account's address, from the lobby reply's account block or the server's address
    // packet; 0xFFFFFFFF none. The scripts show it low byte first.
    uint32_t ipAddress = 0xFFFFFFFFu;
    // Set by the server's entity packet: 0x00FF0000 no entity (24 bits used).
    int32_t entityReference = 0x00FF0000;
    int32_t intValue = 0;
    float floatValue = 1.0f;
};

struct LoginFlagsRecord {
    explicit LoginFlagsRecord(LoginHost* host) : owner(host) {}

    LoginHost* owner;
    bool m_typedChatOff = false;
    int32_t m_countdown = 0;
    bool m_contentFlag = false;
};

// The lobby record's default world: node id -1 for none.
struct LoginDefaultWorld {
    int32_t nodeId = -1;
    std::string host;
    uint16_t port = 0;
    uint16_t securePort = 0;
};

}  // namespace mrv
