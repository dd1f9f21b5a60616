// Server selection: address setters, the world list's reassembly, the world order and its
// sort, world pings.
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

// A negative char is not a valid argument for tolower, hence the unsigned casts. When one text is
// the start of the other, the shorter comes first: "Ab" before "abc".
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

}  // namespace

// Current, default and login addresses get objects of their own, because SetWorldServer and
// SetLobbyServer write in place and would otherwise change the defaults too. Only the HTTP content
// address is shared with the caller. The launch parameters are kept as a plain pointer and must
// outlive this object.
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

// Copies the port selector as well, unlike the constructor calls in SavePreviousWorld and
// SetDefaultWorld, which start again at 1.
ServerAddressPtr ServerSelection::Copy(const ServerAddressPtr& address) {
    return address ? std::make_shared<ServerAddress>(*address) : nullptr;
}

void ServerSelection::OnMainStateChange(int32_t, int32_t) {
    m_pingingEnabled = false;
    m_listRequested = false;
    ReleasePinging();
}

// Can be called repeatedly: each service is stopped and dropped only if it exists, and StartPings
// makes new ones when pinging is enabled again.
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
    // Writing in place means that whoever holds this shared address sees the new values at once.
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
    // The copy is finished before the holder is replaced, so address may refer to the present
    // default world itself.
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
    // Id 1 gives node 1100, so outside the live environment the ports are 41100 and 51100. Missing
    // launch parameters count as not live.
    const int32_t node = id + 1099;
    uint16_t port = 43594;
    uint16_t securePort = 443;
    if (m_parameters == nullptr || m_parameters->Environment() != ServerEnvironment::Live) {
        port = uint16_t(node + 40000);
        securePort = uint16_t(node + 50000);
    }
    SetLobbyServer(host, node, port, securePort);
}

bool ServerSelection::SelectListedWorld(int32_t node, const std::string& host) {
    // Only a world the server listed: a script may not point the login at a host of its own.
    const World* world = m_worlds.m_loaded ? FindWorld(node) : nullptr;
    // The host must match exactly, including case, although the sort ignores case.
    if (world == nullptr || world->Host() != host) {
        return false;
    }
    uint16_t port = 43594;
    uint16_t securePort = 443;
    if (m_parameters == nullptr || m_parameters->Environment() != ServerEnvironment::Live) {
        port = uint16_t(node + 40000);
        securePort = uint16_t(node + 50000);
    }
    return SetWorldServer(node, host, port, securePort);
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
    // The stamp tells the server which list this client holds; 0 is sent while none is loaded.
    packet->WriteU32(uint32_t(m_worlds.m_loaded ? m_worlds.m_stamp : 0));
    connection->QueuePacket(packet);
    // Marked only after queueing, so a call without a connection leaves nothing pending and the
    // next IsWorldListFresh tries again at once.
    m_listRequested = true;
    m_listRequestedMs = SteadyNowMs();
}

bool ServerSelection::IsWorldListFresh() {
    const uint64_t now = SteadyNowMs();
    // A pending request answers false even if the last list is younger than a second. A request
    // sent at 5000 ms is repeated from 15001 ms on, which also restarts the wait.
    if (m_listRequested) {
        if (m_listRequestedMs + kListReplyTimeoutMs < now) {
            RequestWorldList();
        }
        return false;
    }
    // A list that arrived at 5000 ms is fresh up to 5999 ms; at 6000 ms a new one is requested.
    if (m_listArrived && m_listUpdateTime + kListMinIntervalMs > now) {
        return true;
    }
    RequestWorldList();
    return false;
}

void ServerSelection::MarkWorldListArrived() {
    m_listRequested = false;
    m_listArrived = true;
    m_listUpdateTime = SteadyNowMs();
}

bool ServerSelection::ReceiveListFragment(PacketT& in, int32_t length) {
    const uint8_t final = in.ReadU8();
    // The length includes the flag byte just read, so a length of 1 or less carries no list bytes.
    const size_t fragment = length > 1 ? size_t(length - 1) : 0;
    // Checked before the buffer is touched: a cut fragment leaves the bytes gathered so far as
    // they were.
    if (in.Failed() || in.Remaining() < fragment) {
        return false;
    }
    if (m_listBuffer.capacity == 0) {
        m_listBuffer.data = std::make_unique<uint8_t[]>(kListBufferSize);
        m_listBuffer.capacity = kListBufferSize;
        m_listBuffer.position = 0;
    }
    // Keeps position at or below capacity, so the subtraction cannot wrap. At position 19,900 a
    // fragment of 300 bytes has 100 copied and 200 skipped, and the packet still advances past the
    // whole fragment.
    const size_t copied = std::min(fragment, m_listBuffer.capacity - m_listBuffer.position);
    in.ReadBytes(m_listBuffer.data.get() + m_listBuffer.position, copied);
    in.Skip(fragment - copied);
    m_listBuffer.position += copied;
    if (final != 1) {
        return true;
    }
    // The order holds pointers into the table, and a decoded snapshot frees those records, so it
    // is emptied before Decode and rebuilt after it.
    m_recordList.clear();
    PacketT message(m_listBuffer.position);
    if (m_listBuffer.position != 0) {
        message.WriteBytes(m_listBuffer.data.get(), m_listBuffer.position);
    }
    // Writing moved the position to the end; decoding has to start at the first byte.
    message.position = 0;
    // A message cut at the buffer's end or malformed leaves the table as it was.
    m_worlds.Decode(message);
    // This returns the list to key order, so an earlier SortWorlds has to be repeated after each
    // complete message.
    RebuildWorldOrder();
    // Also reached when the message did not decode, so a bad reply does not leave the request
    // pending until the timeout.
    MarkWorldListArrived();
    m_listBuffer = ListBuffer();
    return true;
}

// Restarts the walk and leaves the index at 1, where NextWorld continues. The index is a position
// and not a record, so sorting or rebuilding during a walk can repeat or skip worlds.
const ServerSelection::World* ServerSelection::FirstWorld() {
    m_iteration.store(0);
    if (m_recordList.empty()) {
        return nullptr;
    }
    return m_recordList[m_iteration.fetch_add(1)];
}

const ServerSelection::World* ServerSelection::NextWorld() {
    // The index starts at kIterationStart, so with any shorter list NextWorld gives null until
    // FirstWorld has been called.
    const uint32_t index = m_iteration.load();
    if (index >= m_recordList.size()) {
        return nullptr;
    }
    m_iteration.fetch_add(1);
    return m_recordList[index];
}

void ServerSelection::RebuildWorldOrder() {
    m_recordList = m_worlds.InKeyOrder();
}

// The result has the ascending sense even when descending is true; SortWorlds does the reversing.
// The flag is needed here only to keep unknown values at the end in both directions.
int ServerSelection::CompareWorlds(const World& a, const World& b, int32_t key, bool descending) {
    switch (key) {
        case 1: {
            // Unknown counts come last in both directions.
            const int32_t ca = !descending && a.m_count == -1 ? 2001 : a.m_count;
            const int32_t cb = !descending && b.m_count == -1 ? 2001 : b.m_count;
            return ca < cb ? -1 : (ca > cb ? 1 : 0);
        }
        case 2:
            return CompareTextNoCase(a.LocationText(), b.LocationText());
        case 3: {
            const bool noneA = a.Description() == "-";
            const bool noneB = b.Description() == "-";
            if (noneA || noneB) {
                if (noneA == noneB) {
                    return 0;
                }
                const int last = noneA ? 1 : -1;  // a after b in ascending order
                // Negated in advance, because SortWorlds reverses it once more; a "-" description
                // therefore stays last.
                return descending ? -last : last;
            }
            return CompareTextNoCase(a.Description(), b.Description());
        }
        case 4:
            // Ascending order puts worlds with the bit clear before those with it set.
            return Bit(a.Flags(), 3) - Bit(b.Flags(), 3);
        case 5:
            return Bit(a.Flags(), 1) - Bit(b.Flags(), 1);
        case 6:
            return Bit(a.Flags(), 2) - Bit(b.Flags(), 2);
        case 7:
            return Bit(a.Flags(), 0) - Bit(b.Flags(), 0);
        case 8: {
            int32_t pa = a.m_ping;
            int32_t pb = b.m_ping;
            // A ping at the cap and an unknown one are made equal, both last. Ascending turns -1
            // into 1000; descending turns 1000 into -1.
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
            return a.m_key < b.m_key ? -1 : (a.m_key > b.m_key ? 1 : 0);
    }
}

void ServerSelection::SortWorlds(int32_t primaryKey, bool primaryDescending, int32_t secondaryKey,
                                 bool secondaryDescending) {
    // Equal worlds give false in both directions, as std::sort requires of its comparison. The
    // sort is not stable, so worlds equal under both keys may end in any order; only the pointers
    // move, not the records.
    const auto before = [](int r, bool descending) { return descending ? r > 0 : r < 0; };
    std::sort(m_recordList.begin(), m_recordList.end(), [&](const World* a, const World* b) {
        const int r = CompareWorlds(*a, *b, primaryKey, primaryDescending);
        if (r != 0 || secondaryKey == -1) {
            return before(r, primaryDescending);
        }
        return before(CompareWorlds(*a, *b, secondaryKey, secondaryDescending), secondaryDescending);
    });
}

void ServerSelection::StartPings() {
    // Disabling only sets the flag; the services are released here, on the next call.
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
    for (World* world : m_recordList) {
        if (!m_resolver->Resolve(addresses, world->Host().c_str())) {
            continue;  // pending or unresolvable: the previous ping stays
        }
        // The first address with an answer decides the ping, and a failed answer counts as one.
        // While no address has answered, the ping reads -1.
        for (const IpAddress& address : addresses) {
            PingAnswer answer;
            if (m_pingService->Query(answer, address)) {
                world->m_ping = answer.failed ? -1 : std::min(answer.roundTrip, kPingCap);
                break;
            }
            world->m_ping = -1;
        }
    }
    // A new round waits until every ping of the current one is done, so a slow host delays the
    // next measurement of all.
    if (m_pingService->AllDone()) {
        m_pingService->RestartAll();
    }
}

}  // namespace mrv
