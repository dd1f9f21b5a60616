// The client module that owns the world and lobby connections and turns what arrives on them
// into handler calls, once per logic tick: at most 100 packets from the connection the main
// state selects, a keep-alive on every 51st call, a flush, and a dead connection turned into a
// main-state change. Runs on the "Main" thread.
#pragma once

#include <cstdint>
#include <memory>

#include "app/IClientModule.h"
#include "client/protocol/DispatcherHost.h"
#include "client/protocol/PacketTables.h"
#include "client/protocol/ServerConnection.h"

namespace mrv {

struct InboundBytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
};

class PacketDispatcher final : public IClientModule {
public:
    static constexpr int kPacketsPerCall = 100;
    static constexpr uint32_t kKeepAliveCalls = 51;
    static constexpr int32_t kWorldLostReason = 100;
    static constexpr int32_t kLobbyLostReason = 101;
    // The highest server opcode.
    static constexpr int32_t kLastOpcode = 194;

    // Creates the world connection, then the lobby one, and registers every server handler.
    explicit PacketDispatcher(IDispatcherHost& host);
    // Releases the lobby connection, then the world connection.
    ~PacketDispatcher() override;
    PacketDispatcher(const PacketDispatcher&) = delete;
    PacketDispatcher& operator=(const PacketDispatcher&) = delete;

    // One network step; read false keeps keep-alive and flushing going without reading.
    void Process(bool read);
    // Reads at most one server packet and delivers it. True when a packet was consumed; false
    // when nothing complete is there, on a bad opcode (the connection is closed) or when its
    // handler asked for it again.
    bool ReadPacket(const std::shared_ptr<ServerConnection>& connection);
    // The same reader over server bytes held in memory, with connection's read state, ciphers
    // and inbound buffer (the decode benchmark and the fuzz target).
    bool ReadPacket(ServerConnection& connection, InboundBytes& bytes);
    // Closes the connection of the current main state and moves the main state back.
    void OnConnectionLost();
    void OnMainStateChange(int32_t oldState, int32_t newState) override;

    // The world connection while it is connected, else the lobby connection while it is,
    // else none.
    std::shared_ptr<ServerConnection> GetConnectedConnection() const;

    const std::shared_ptr<ServerConnection>& World() const { return m_world; }
    const std::shared_ptr<ServerConnection>& Lobby() const { return m_lobby; }

    // Makes the handler of one server row (table Server) or zone row (table Zone) of a group; an empty handler leaves the row
    // without one (its packets are read and dropped). The handler groups install theirs
    // before the dispatcher is made, which stores its own group first, then the registrars'
    // from the inventory group to the zone group; where two groups name one opcode the later
    // store wins.
    using HandlerMaker = PacketHandler (*)(IDispatcherHost& host, PacketDispatcher& dispatcher, PacketTableId table,
                                          int32_t opcode);
    static void SetHandlerMaker(HandlerGroup group, HandlerMaker maker);

    uint32_t m_worldKeepAliveTicks = 0;
    bool m_stalled = false;
    bool m_initialWorldUpdatePending = false;
    uint32_t m_lobbyKeepAliveTicks = 0;
    int32_t m_disconnectReason = 0;

private:
    void RegisterHandlers();
    // Stores the handlers of one group's rows from its maker.
    void StoreGroup(HandlerGroup group);
    void RegisterOwnHandlers();
    void RegisterInventoryHandlers();
    void RegisterAccountHandlers();
    void RegisterClientControlHandlers();
    void RegisterNpcHandlers();
    void RegisterGroupChannelHandlers();
    void RegisterPlayerStateHandlers();
    void RegisterIgnoredHandlers();
    void RegisterGroupRecordHandlers();
    void RegisterVariableHandlers();
    void RegisterLinkHandlers();
    void RegisterZoneHandlers();
    // Steps 2 to 5 of one connection's tick: read, keep-alive, flush.
    void ReadAll(const std::shared_ptr<ServerConnection>& connection, bool read);
    void KeepAliveAndFlush(const std::shared_ptr<ServerConnection>& connection, uint32_t& ticks);
    // Calls the handler of the framed packet with its payload bounded.
    bool Deliver(ServerConnection& connection);
    bool LobbySelected(int32_t state) const;

    IDispatcherHost& m_host;
    std::shared_ptr<ServerConnection> m_world;
    std::shared_ptr<ServerConnection> m_lobby;
};

}  // namespace mrv
