// Server selection: address setters, the world order and its sort, world pings.
#include "client/app/ServerSelection.h"

#include <algorithm>
#include <cctype>

#include "client/app/LaunchParameters.h"
#include "client/protocol/PacketDispatcher.h"
#include "core/time/SteadyClock.h"
#include "net/ping/PingService.h"
#include "net/resolve/HostResolver.h"

namespace mrv {

namespace {

int CompareTextNoCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) {
            return ca - cb;
        }
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int Bit(int32_t flags, int bit) { return (flags >> bit) & 1; }

const std::string& LocationText(const ServerKeyedTable::Entry& e) {
    return e.overrideLocationId != 0 ? e.overrideLocationText : e.locationText;
}

}  // namespace

ServerSelection::ServerSelection(ClientApp* owner, const LaunchAddresses& addresses)
    : m_owner(owner),
      m_parameters(addresses.world ? addresses.world->launchParameters : nullptr),
      m_currentWorld(Copy(addresses.world)),
      m_currentLobby(Copy(addresses.lobby)),
      m_currentContent(Copy(addresses.content)),
      m_defaultWorld(Copy(addresses.world)),
      m_defaultLobby(Copy(addresses.lobby)),
      m_defaultContent(Copy(addresses.content)),
      m_contentHttp(addresses.contentHttp),
      m_loginWorld(Copy(addresses.world)) {}

ServerSelection::~ServerSelection() { ReleasePinging(); }

ServerAddressPtr ServerSelection::Copy(const ServerAddressPtr& address) {
    return address ? std::make_shared<ServerAddress>(*address) : nullptr;
}

void ServerSelection::OnMainStateChange(int32_t, int32_t) {
    m_pingingEnabled = false;
    m_listRequestPending = false;
    ReleasePinging();
}

void ServerSelection::ReleasePinging() {
    if (m_pingService) {
        m_pingService->Stop();
        m_pingService.reset();
    }
    if (m_resolver) {
        m_resolver->Stop();
        m_resolver.reset();
    }
}

bool ServerSelection::SetWorldServer(int32_t node, const std::string& host, uint16_t port, uint16_t securePort) {
    if (m_currentWorld) {
        m_currentWorld->nodeId = node;
        m_currentWorld->host = host;
        m_currentWorld->port = port;
        m_currentWorld->securePort = securePort;
    } else if (m_parameters) {
        m_currentWorld = std::make_shared<ServerAddress>(*m_parameters, node, ServerAddress::kWorld, host, port, securePort);
    }
    return true;
}

void ServerSelection::SavePreviousWorld() {
    if (!m_currentWorld) {
        return;
    }
    const ServerAddress& world = *m_currentWorld;
    auto previous = std::make_shared<ServerAddress>(*world.launchParameters, world.nodeId, ServerAddress::kWorld,
                                                    world.host, world.port, world.securePort);
    previous->portSelector = 1;
    m_previousWorld = std::move(previous);
    m_hasPreviousWorld = true;
}

void ServerSelection::SetDefaultWorld(const ServerAddress& address) {
    auto copy = std::make_shared<ServerAddress>(*address.launchParameters, address.nodeId, address.kind, address.host,
                                                address.port, address.securePort);
    m_defaultWorld = std::move(copy);
}

void ServerSelection::RestoreDefaultWorld() {
    if (m_defaultWorld && m_defaultWorld->nodeId != -1) {
        // A copy: SetWorldServer may write into the holder it reads from.
        const ServerAddress world = *m_defaultWorld;
        SetWorldServer(world.nodeId, world.host, world.port, world.securePort);
    }
}

void ServerSelection::SetLobbyServer(const std::string& host, int32_t node, uint16_t port, uint16_t securePort) {
    if (m_currentLobby) {
        m_currentLobby->nodeId = node;
        m_currentLobby->host = host;
        m_currentLobby->port = port;
        m_currentLobby->securePort = securePort;
    } else if (m_parameters) {
        m_currentLobby = std::make_shared<ServerAddress>(*m_parameters, node, ServerAddress::kLobby, host, port, securePort);
    }
}

void ServerSelection::SetLobbyFromConsole(const std::string& host, int32_t id) {
    const int32_t node = id + 1099;
    uint16_t port = 43594;
    uint16_t securePort = 443;
    if (m_parameters == nullptr || m_parameters->Environment() != ServerEnvironment::Live) {
        port = uint16_t(node + 40000);
        securePort = uint16_t(node + 50000);
    }
    SetLobbyServer(host, node, port, securePort);
}

std::shared_ptr<ServerConnection> ServerSelection::GetConnectedServerConnection() const {
    return m_dispatcher ? m_dispatcher->GetConnectedConnection() : nullptr;
}

void ServerSelection::RequestWorldList() {
    const std::shared_ptr<ServerConnection> connection = GetConnectedServerConnection();
    if (!connection) {
        return;
    }
    const PacketDescriptor& request = ClientPacketTable[10];
    auto packet = OutgoingPacket::Create(request, request.m_size, connection->OutCipher());
    packet->WriteU32(uint32_t(m_worlds.Version()));
    connection->QueuePacket(packet);
    m_listRequestPending = true;
    m_listRequestedMs = SteadyNowMs();
}

bool ServerSelection::IsWorldListFresh() {
    const uint64_t now = SteadyNowMs();
    if (m_listRequestPending) {
        if (m_listRequestedMs + kListReplyTimeoutMs < now) {
            RequestWorldList();
        }
        return false;
    }
    if (m_listArrived && m_listArrivedMs + kListMinIntervalMs > now) {
        return true;
    }
    RequestWorldList();
    return false;
}

void ServerSelection::MarkWorldListArrived() {
    m_listRequestPending = false;
    m_listArrived = true;
    m_listArrivedMs = SteadyNowMs();
}

const ServerSelection::World* ServerSelection::FirstWorld() {
    m_iteration.store(0);
    if (m_worldOrder.empty()) {
        return nullptr;
    }
    return m_worldOrder[m_iteration.fetch_add(1)];
}

const ServerSelection::World* ServerSelection::NextWorld() {
    const uint32_t index = m_iteration.load();
    if (index >= m_worldOrder.size()) {
        return nullptr;
    }
    m_iteration.fetch_add(1);
    return m_worldOrder[index];
}

void ServerSelection::RebuildWorldOrder() {
    m_worldOrder.clear();
    for (auto& [id, entry] : m_worlds.Entries()) {
        m_worldOrder.push_back(&entry);
    }
}

int ServerSelection::CompareWorlds(const World& a, const World& b, int32_t key, bool descending) {
    switch (key) {
        case 1: {
            // Unknown counts come last in both directions.
            const int32_t ca = !descending && a.count == -1 ? 2001 : a.count;
            const int32_t cb = !descending && b.count == -1 ? 2001 : b.count;
            return ca < cb ? -1 : (ca > cb ? 1 : 0);
        }
        case 2:
            return CompareTextNoCase(LocationText(a), LocationText(b));
        case 3: {
            const bool noneA = a.description == "-";
            const bool noneB = b.description == "-";
            if (noneA || noneB) {
                if (noneA == noneB) {
                    return 0;
                }
                const int last = noneA ? 1 : -1;  // a after b in ascending order
                return descending ? -last : last;
            }
            return CompareTextNoCase(a.description, b.description);
        }
        case 4:
            return Bit(a.flags, 3) - Bit(b.flags, 3);
        case 5:
            return Bit(a.flags, 1) - Bit(b.flags, 1);
        case 6:
            return Bit(a.flags, 2) - Bit(b.flags, 2);
        case 7:
            return Bit(a.flags, 0) - Bit(b.flags, 0);
        case 8: {
            int32_t pa = a.ping;
            int32_t pb = b.ping;
            if (descending) {
                pa = pa == kPingCap ? -1 : pa;
                pb = pb == kPingCap ? -1 : pb;
            } else {
                pa = pa == -1 ? kPingCap : pa;
                pb = pb == -1 ? kPingCap : pb;
            }
            return pa < pb ? -1 : (pa > pb ? 1 : 0);
        }
        default:
            return a.id < b.id ? -1 : (a.id > b.id ? 1 : 0);
    }
}

void ServerSelection::SortWorlds(int32_t primaryKey, bool primaryDescending, int32_t secondaryKey,
                                 bool secondaryDescending) {
    const auto before = [](int r, bool descending) { return descending ? r > 0 : r < 0; };
    std::sort(m_worldOrder.begin(), m_worldOrder.end(), [&](const World* a, const World* b) {
        const int r = CompareWorlds(*a, *b, primaryKey, primaryDescending);
        if (r != 0 || secondaryKey == -1) {
            return before(r, primaryDescending);
        }
        return before(CompareWorlds(*a, *b, secondaryKey, secondaryDescending), secondaryDescending);
    });
}

void ServerSelection::StartPings() {
    if (!m_pingingEnabled) {
        ReleasePinging();
        return;
    }
    if (!m_resolver) {
        m_resolver = HostResolver::Create();
    }
    if (!m_pingService) {
        m_pingService = PingService::Create(kPingTimeoutMs, m_echoFactory);
    }
    std::vector<IpAddress> addresses;
    for (World* world : m_worldOrder) {
        if (!m_resolver->Resolve(addresses, world->host.c_str())) {
            continue;  // pending or unresolvable: the previous ping stays
        }
        for (const IpAddress& address : addresses) {
            PingAnswer answer;
            if (m_pingService->Query(answer, address)) {
                world->ping = answer.failed ? -1 : std::min(answer.roundTrip, kPingCap);
                break;
            }
            world->ping = -1;
        }
    }
    if (m_pingService->AllDone()) {
        m_pingService->RestartAll();
    }
}

}  // namespace mrv
