// The queries through which the client error report learns who and where the client is: the
// web base address, the launcher's client token, the platform, the client mode, the player's
// name, the launch environment and a compact status record of the client's state. Every answer
// is read from the owning application when asked; without an owner each is empty or zero.
#pragma once

#include <cstdint>
#include <string>

#include "core/config/ProductTables.h"
#include "client/dev/report/ClientInfo.h"
#include "core/container/Packet.h"

namespace mrv {

class ClientApp;

// What the status record holds, gathered from the application.
struct StatusRecordFields {
    // The world manager's current scene and its loaded map-square bounds (inclusive).
    bool hasScene = false;
    int32_t minSquareX = 0;
    int32_t minSquareZ = 0;
    int32_t maxSquareX = 0;
    int32_t maxSquareZ = 0;
    // The local player's entity: level and world x, z.
    bool hasPlayer = false;
    int32_t level = 0;
    float worldX = 0;
    float worldZ = 0;
    bool antialiasing = false;
    int32_t windowMode = 2;
    int32_t renderWidth = 0;
    int32_t renderHeight = 0;
    bool reflections = false;
    bool bloom = false;
    int32_t mainState = 0;
    uint32_t memoryMiB = 0;
    std::string clientToken;
};

// Replaces out's buffer with one that holds the whole record (at least 256 bytes) and writes
// the record from position 0; out's position ends at its length. Square counts outside 0..32767
// are written clamped to that range.
void WriteStatusRecord(const StatusRecordFields& fields, PacketT& out);

class ClientReportInfo : public ClientInfo {
public:
    explicit ClientReportInfo(ClientApp* owner) : m_owner(owner) {}
    ~ClientReportInfo() override = default;
    ClientApp* Owner() const { return m_owner; }

    // The URL of the current world server address; empty without one.
    std::string GetWebBaseUrl() const override;
    // Launch parameter 29.
    std::string GetClientToken() const override;
    std::string GetPlatformName() const override;
    // 5 at start; 7 and 8 are the two special modes. 0 without an owner.
    int32_t GetClientMode() const override;
    std::string GetPlayerName() const override;
    // Launch parameter 25; null without one.
    virtual const ServerEnvironment* GetEnvironment() const;
    // 2 in client mode 7, 3 in mode 8, else 0.
    int32_t GetClientModeCode() const override;
    void WriteStatusRecord(PacketT& out) const override;

    // The status record's fields as the application has them now.
    StatusRecordFields GatherStatus() const;

private:
    ClientApp* m_owner;
};

}  // namespace mrv
