// The client's server addresses (current, default and previous world, lobby, content), the
// world list reassembled from its fragments with its order for client scripts, and the pings
// to every listed world.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/IClientModule.h"
#include "client/app/ServerAddress.h"
#include "client/app/ServerKeyedTable.h"
#include "client/handlers/WorldSwitchHandlers.h"
#include "net/ping/EchoSocket.h"

namespace mrv {

class ClientApp;
class HostResolver;
class PacketDispatcher;
class PingService;
class ServerConnection;

class ServerSelection final : public IClientModule, public IWorldSelection {
public:
    using World = ServerKeyedRecord;

    static constexpr uint32_t kIterationStart = 999999;
    static constexpr int kPingTimeoutMs = 1000;
    static constexpr int32_t kPingCap = 1000;
    // A list younger than this is fresh; a request unanswered for longer is sent again.
    static constexpr uint64_t kListMinIntervalMs = 1000;
    static constexpr uint64_t kListReplyTimeoutMs = 10000;
    // The reassembly buffer of one world-list message; bytes beyond it are dropped.
    static constexpr size_t kListBufferSize = 20000;

    ServerSelection(ClientApp* owner, const LaunchAddresses& addresses);
    ~ServerSelection() override;

    // Any change (or re-announcement) stops pinging and forgets a pending list request.
    void OnMainStateChange(int32_t oldState, int32_t newState) override;

    // Overwrites the current world's node, host and ports in place (kind and port selector
    // stay), or makes a world address when there is none. True.
    bool SetWorldServer(int32_t node, const std::string& host, uint16_t port, uint16_t securePort) override;
    // A copy of the current world (owner, node, host, ports; kind 0, port choice 1) becomes
    // the previous world; nothing without a current world.
    void SavePreviousWorld() override;
    // A copy of address (both ports, port choice 1) in a new holder becomes the default world.
    void SetDefaultWorld(const ServerAddress& address);
    // The default world becomes the current one; nothing without one or when its node id is -1.
    void RestoreDefaultWorld();
    void SetLobbyServer(const std::string& host, int32_t node, uint16_t port, uint16_t securePort) override;
    // Node id + 1099; ports 43594 and 443 in environment 0, else node + 40000 and node + 50000.
    void SetLobbyFromConsole(const std::string& host, int32_t id);
    // Makes the listed world of that node current when the list holds it under that host: ports
    // 43594 and 443 in the live environment, else node + 40000 and node + 50000 (16 bits).
    // False, nothing changed, for a world the list does not hold.
    bool SelectListedWorld(int32_t node, const std::string& host);

    // The world whose key (node id) is id, or null.
    const World* FindWorld(int32_t id) const { return m_worlds.FindByKey(id); }
    const World* FirstWorld();
    const World* NextWorld();
    // primaryKey and secondaryKey as CompareWorlds takes them; secondaryKey -1: none.
    void SortWorlds(int32_t primaryKey, bool primaryDescending, int32_t secondaryKey, bool secondaryDescending);
    // The world order again: the records of the keys base .. max in ascending order.
    void RebuildWorldOrder();
    // One fragment of server packet 150 at in's position: the final flag, then length - 1
    // bytes appended to the message buffer (at most 20,000 bytes a message). The last fragment
    // (flag 1) decodes the message into the table (kept as it was unless the message decoded
    // to its end), rebuilds the world order, marks the list arrived and frees the buffer.
    // False when the fragment is cut.
    bool ReceiveListFragment(PacketT& in, int32_t length) override;
    // The comparison of one sort key: below 0 when a comes first in ascending order.
    static int CompareWorlds(const World& a, const World& b, int32_t key, bool descending);

    // Once per tick: while pinging is enabled, resolves every listed host and records its ping.
    void StartPings();
    void SetPingingEnabled(bool enabled) { m_pingingEnabled = enabled; }
    bool IsPingingEnabled() const { return m_pingingEnabled; }
    bool HasPingService() const { return m_pingService != nullptr; }
    // The ping service's socket; the ICMP datagram socket unless set (before pinging starts).
    void SetEchoSocketFactory(EchoSocketFactory factory) { m_echoFactory = std::move(factory); }

    // The connections the world-list request goes out on (the application sets its own).
    void SetPacketDispatcher(PacketDispatcher* dispatcher) { m_dispatcher = dispatcher; }
    // The world connection when it is connected, else the lobby connection when it is, else none.
    std::shared_ptr<ServerConnection> GetConnectedServerConnection() const;
    // Queues client packet 10 with the list's stamp (0 before the first snapshot) on the
    // connected connection and marks
    // the request pending; with no connected connection nothing is sent and nothing marked.
    void RequestWorldList();
    // True within a second of the last list; otherwise asks (again, once a pending request is
    // ten seconds old) and answers false.
    bool IsWorldListFresh();
    // Once a complete list message was read: the request is answered at the monotonic time.
    void MarkWorldListArrived();

    ServerKeyedTable& WorldList() { return m_worlds; }
    const std::vector<World*>& WorldOrder() const { return m_recordList; }
    bool IsWorldListRequestPending() const { return m_listRequested; }
    // Bytes of the message being reassembled; capacity 0 between messages.
    size_t ListBufferCapacity() const { return m_listBuffer.capacity; }
    size_t ListBufferPosition() const { return m_listBuffer.position; }
    uint64_t ListUpdateTime() const { return m_listUpdateTime; }

    ClientApp* Owner() const { return m_owner; }
    const ServerAddressPtr& CurrentWorld() const { return m_currentWorld; }
    const ServerAddressPtr& CurrentLobby() const { return m_currentLobby; }
    const ServerAddressPtr& CurrentContent() const { return m_currentContent; }
    const ServerAddressPtr& DefaultWorld() const { return m_defaultWorld; }
    const ServerAddressPtr& DefaultLobby() const { return m_defaultLobby; }
    const ServerAddressPtr& DefaultContent() const { return m_defaultContent; }
    const ServerAddressPtr& ContentHttp() const { return m_contentHttp; }
    ServerAddressPtr& PreviousWorld() { return m_previousWorld; }
    bool HasPreviousWorld() const { return m_hasPreviousWorld; }
    void SetHasPreviousWorld(bool has) { m_hasPreviousWorld = has; }
    ServerAddressPtr& LoginWorld() { return m_loginWorld; }
    // Set by a world switch that may return to the previous world when its login fails.
    bool FallbackToPreviousWorld() const { return m_fallbackToPrevious; }
    void SetFallbackToPreviousWorld(bool fallback) override { m_fallbackToPrevious = fallback; }

private:
    void ReleasePinging();
    static ServerAddressPtr Copy(const ServerAddressPtr& address);

    ClientApp* m_owner;
    const LaunchParameters* m_parameters;
    ServerKeyedTable m_worlds;
    ServerAddressPtr m_currentWorld;
    ServerAddressPtr m_currentLobby;
    ServerAddressPtr m_currentContent;
    ServerAddressPtr m_previousWorld;
    bool m_hasPreviousWorld = false;
    bool m_fallbackToPrevious = false;
    ServerAddressPtr m_defaultWorld;
    ServerAddressPtr m_defaultLobby;
    ServerAddressPtr m_defaultContent;
    ServerAddressPtr m_contentHttp;
    ServerAddressPtr m_loginWorld;

    struct ListBuffer {
        std::unique_ptr<uint8_t[]> data;
        size_t capacity = 0;
        size_t position = 0;
    };
    ListBuffer m_listBuffer;
    bool m_listRequested = false;
    bool m_listArrived = false;
    uint64_t m_listUpdateTime = 0;
    uint64_t m_listRequestedMs = 0;
    PacketDispatcher* m_dispatcher = nullptr;

    bool m_pingingEnabled = false;
    std::shared_ptr<PingService> m_pingService;
    std::shared_ptr<HostResolver> m_resolver;
    EchoSocketFactory m_echoFactory;

    std::vector<World*> m_recordList;
    std::atomic<uint32_t> m_iteration{kIterationStart};
};

}  // namespace mrv
