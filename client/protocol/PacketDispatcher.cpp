// The per-tick read, dispatch, keep-alive and flush of the game connections.
#include "client/protocol/PacketDispatcher.h"

#include <array>
#include <cstring>

#include "client/protocol/IncomingPacket.h"
#include "core/log/Logger.h"

namespace mrv {

namespace {

// Drives the world and lobby connections from the main state. Process picks the connection,
// ReadAll pulls packets through Frame, which cuts them from the byte stream, and Deliver, which
// runs the handler from the packet table; a keep-alive count and a flush of the send queue follow.
// Framing progress is stored in the connection, so a packet that has partly arrived resumes on a
// later call. Handlers come from makers set per group, which the constructor reads, and state
// changes decide which connection is closed.
constexpr int32_t kLoginScreen = 10;
constexpr int32_t kLobby = 20;
constexpr int32_t kAccountCreation = 23;
constexpr int32_t kInWorld = 30;
constexpr int32_t kReconnecting = 35;
// The account-creation progress state in which its lobby session is established.
constexpr int32_t kLobbySessionUp = 30;

// Sized from Zone's value, so a group numbered above Zone has no slot here.
constexpr size_t kGroupCount = size_t(HandlerGroup::Zone) + 1;

std::array<PacketDispatcher::HandlerMaker, kGroupCount>& Makers()
{
    static std::array<PacketDispatcher::HandlerMaker, kGroupCount> makers{};
    return makers;
}

}  // namespace

void PacketDispatcher::SetHandlerMaker(HandlerGroup group, HandlerMaker maker)
{
    // StoreGroup reads the maker at registration, so one set after the dispatcher is constructed
    // has no effect until its group is registered again.
    Makers()[size_t(group)] = maker;
}

PacketDispatcher::PacketDispatcher(IDispatcherHost& host)
    : m_host(host), m_world(std::make_shared<ServerConnection>()), m_lobby(std::make_shared<ServerConnection>())
{
    // The rows written belong to shared tables and receive this object and its host, so
    // constructing a second dispatcher rebinds them to that one.
    RegisterHandlers();
}

PacketDispatcher::~PacketDispatcher()
{
    m_lobby.reset();
    m_world.reset();
}

void PacketDispatcher::StoreGroup(HandlerGroup group)
{
    HandlerMaker maker = Makers()[size_t(group)];
    for (ServerPacketDescriptor& row : ServerPacketTable) {
        // The batched zone update is the zone registrar's.
        const bool mine = row.m_group == group || (group == HandlerGroup::Zone && row.m_group == HandlerGroup::ZoneBatch);
        if (mine) {
            // A group without a maker gets an empty handler, which makes Deliver drop its packets
            // and carry on.
            row.m_handler = maker ? maker(m_host, *this, PacketTableId::Server, row.m_opcode) : PacketHandler();
        }
    }
    if (group == HandlerGroup::Zone) {
        for (ZonePacketDescriptor& row : ZonePacketTable) {
            row.m_handler = maker ? maker(m_host, *this, PacketTableId::Zone, row.m_opcode) : PacketHandler();
        }
    }
}

void PacketDispatcher::RegisterOwnHandlers() { StoreGroup(HandlerGroup::Dispatcher); }
void PacketDispatcher::RegisterInventoryHandlers() { StoreGroup(HandlerGroup::Inventory); }
void PacketDispatcher::RegisterAccountHandlers() { StoreGroup(HandlerGroup::Account); }
void PacketDispatcher::RegisterClientControlHandlers() { StoreGroup(HandlerGroup::ClientControl); }
void PacketDispatcher::RegisterNpcHandlers() { StoreGroup(HandlerGroup::Npc); }
void PacketDispatcher::RegisterGroupChannelHandlers() { StoreGroup(HandlerGroup::GroupChannel); }
void PacketDispatcher::RegisterPlayerStateHandlers() { StoreGroup(HandlerGroup::PlayerState); }
void PacketDispatcher::RegisterIgnoredHandlers() { StoreGroup(HandlerGroup::Ignored); }
void PacketDispatcher::RegisterGroupRecordHandlers() { StoreGroup(HandlerGroup::GroupRecord); }
void PacketDispatcher::RegisterVariableHandlers() { StoreGroup(HandlerGroup::Variable); }
void PacketDispatcher::RegisterLinkHandlers() { StoreGroup(HandlerGroup::Link); }
void PacketDispatcher::RegisterZoneHandlers() { StoreGroup(HandlerGroup::Zone); }

void PacketDispatcher::RegisterHandlers()
{
    RegisterOwnHandlers();
    RegisterInventoryHandlers();
    RegisterAccountHandlers();
    RegisterClientControlHandlers();
    RegisterNpcHandlers();
    RegisterGroupChannelHandlers();
    RegisterPlayerStateHandlers();
    RegisterIgnoredHandlers();
    RegisterGroupRecordHandlers();
    RegisterVariableHandlers();
    RegisterLinkHandlers();
    RegisterZoneHandlers();
}

bool PacketDispatcher::LobbySelected(int32_t state) const
{
    return state == kLobby || (state == kAccountCreation && m_host.GetLoginProgressState() == kLobbySessionUp);
}

void PacketDispatcher::Process(bool read)
{
    // Read once and used to the end of the call, although a handler run by ReadAll may change the
    // main state in between.
    const int32_t state = m_host.GetMainState();
    if (state == kInWorld) {
        if (!m_world->IsConnected()) {
            OnConnectionLost();
            return;
        }
        ReadAll(m_world, read);
        // A failed read or a handler may have closed the connection, so nothing is queued on it.
        if (!m_world->IsConnected()) {
            return;  // the next call reports the loss
        }
        KeepAliveAndFlush(m_world, m_worldKeepAliveTicks);
        return;
    }
    if (!LobbySelected(state)) {
        return;
    }
    if (!m_lobby->IsConnected()) {
        // During a login step the lobby may be unconnected without that being a loss; with step 0
        // it is reported.
        if (m_host.GetLoginStep() == 0) {
            OnConnectionLost();
        }
        return;
    }
    ReadAll(m_lobby, read);
    // Handlers may have ended the lobby phase: the lobby state is judged by the connection,
    // account creation by its progress state.
    if (state == kLobby ? !m_lobby->IsConnected() : m_host.GetLoginProgressState() != kLobbySessionUp) {
        return;
    }
    KeepAliveAndFlush(m_lobby, m_lobbyKeepAliveTicks);
}

void PacketDispatcher::ReadAll(const std::shared_ptr<ServerConnection>& connection, bool read)
{
    // Unread bytes simply wait in the socket; the keep-alive and flush in Process still take
    // place.
    if (!read || m_host.HasQueuedScriptRequests()) {
        return;
    }
    // Stops early when no complete packet is there, when a handler asks for a retry, or when the
    // stream is abandoned. The cap keeps a busy connection from holding up the tick.
    for (int i = 0; i < kPacketsPerCall && ReadPacket(connection); ++i) {
    }
}

void PacketDispatcher::KeepAliveAndFlush(const std::shared_ptr<ServerConnection>& connection, uint32_t& ticks)
{
    if (++ticks >= kKeepAliveCalls) {
        // Creating the packet draws a cipher output, so packets have to be queued in the order
        // they are created or the peer's cipher falls out of step.
        connection->QueuePacket(OutgoingPacket::Create(KeepAlivePacket, KeepAlivePacket.m_size, connection->OutCipher()));
        ticks = 0;
    }
    // A failed send closes the socket; the next call reports the loss as for a lost read, so the
    // lobby's login-step rule holds for it too.
    connection->FlushSendQueue();
}

namespace {

// The connection's socket as the reader's byte source.
struct SocketSource {
    ServerConnection& connection;
    bool Open() const { return connection.IsConnected(); }
    uint64_t Available() { return connection.GetAvailableBytes(); }
    // With no socket this gives 0 bytes, which Receive treats as a short read.
    uint64_t Read(uint8_t* to, uint64_t n) { return connection.Socket() ? connection.Socket()->Read(to, n) : 0; }
};

// Lets Frame run over bytes in memory; reads are clamped to what remains and advance the caller's
// position.
struct MemorySource {
    InboundBytes& bytes;
    bool Open() const { return true; }
    uint64_t Available() const { return bytes.size - bytes.position; }
    uint64_t Read(uint8_t* to, uint64_t n)
    {
        const uint64_t count = n < Available() ? n : Available();
        std::memcpy(to, bytes.data + bytes.position, size_t(count));
        bytes.position += size_t(count);
        return count;
    }
};

void Abandon(ServerConnection& connection, const char* why)
{
    // The stream cannot be framed again (and a cipher would be out of step): end it.
    Logger::Instance().Printf("Server packet %d: %s; closing the connection", connection.m_currentOpcode, why);
    // Comes after the log line, which still needs the current opcode (-1 if the opcode was not yet
    // complete).
    connection.ResetPacketState();
    connection.Close();
}

// Reads exactly n bytes into the inbound buffer at offset; a short read breaks the stream.
template <typename Source>
bool Receive(Source& source, ServerConnection& connection, uint64_t n, size_t offset)
{
    PacketT& inbound = connection.Inbound();
    const uint64_t got = source.Read(inbound.Data() + offset, n);
    connection.m_bytesReceived += int32_t(got);
    if (got != n) {
        Abandon(connection, "short read");
        return false;
    }
    inbound.position = offset + n;
    return true;
}

// Frames at most one packet: opcode (peeking the cipher until both bytes of a two-byte
// opcode are there), length, payload. True when a complete packet is ready to deliver.
template <typename Source>
bool Frame(Source& source, ServerConnection& connection)
{
    if (!source.Open()) {
        return false;
    }
    PacketT& inbound = connection.Inbound();
    // A payload kept by a Retry is delivered again without reading. A zero-length packet does not
    // set this flag, but falls through to the same result because its opcode and length are kept.
    if (connection.m_packetReady) {
        return true;
    }
    if (connection.m_currentOpcode == -1) {
        IsaacRandom* cipher = connection.InCipher();
        // False here means an earlier call got the first byte of a two-byte opcode, still at
        // offset 0, and is waiting for the second.
        if (connection.m_needOpcodeByte) {
            if (source.Available() == 0 || !Receive(source, connection, 1, 0)) {
                return false;
            }
            connection.m_needOpcodeByte = false;
        }
        const uint8_t b0 = inbound.Data()[0];
        // Peek leaves the cipher where it is. Were Next used here, a return to wait for the second
        // byte would make the following call decode the first byte with the wrong output.
        const uint32_t first = cipher ? uint8_t(b0 - cipher->Peek()) : b0;
        if (first >= 128 && (source.Available() == 0 || !Receive(source, connection, 1, 1))) {
            return false;
        }
        connection.m_needOpcodeByte = true;
        int32_t opcode;
        if (cipher) {
            const uint32_t p = uint8_t(b0 - cipher->Next());
            // Both bytes are present, so the outputs can be consumed: one for a short opcode, two
            // for a long one. Decoded bytes 130 and 5 give (130 - 128) * 256 + 5 = 517.
            opcode = p >= 128 ? int32_t((p - 128) * 256 + uint8_t(inbound.Data()[1] - cipher->Next())) : int32_t(p);
        } else {
            opcode = b0 >= 128 ? int32_t((b0 - 128) * 256 + inbound.Data()[1]) : int32_t(b0);
        }
        connection.m_currentOpcode = opcode;
        // Deliver indexes ServerPacketTable with this opcode and does no check of its own, so
        // unknown opcodes have to be stopped here.
        const ServerPacketDescriptor* descriptor =
            opcode <= PacketDispatcher::kLastOpcode ? FindServerPacket(opcode) : nullptr;
        if (descriptor == nullptr) {
            Abandon(connection, "no such opcode");
            return false;
        }
        // May be a size kind for now; the length field replaces it with the real count, so a later
        // call goes straight to the payload.
        connection.m_currentLength = descriptor->m_size;
    }
    if (connection.m_currentLength == VarShort) {
        if (source.Available() < 2 || !Receive(source, connection, 2, 0)) {
            return false;
        }
        // High byte first: 0x01 and 0x2C give 300. The field may overwrite the opcode bytes, whose
        // value is already in m_currentOpcode.
        connection.m_currentLength = int32_t(inbound.Data()[0]) << 8 | inbound.Data()[1];
    } else if (connection.m_currentLength == VarByte) {
        if (source.Available() == 0 || !Receive(source, connection, 1, 0)) {
            return false;
        }
        connection.m_currentLength = inbound.Data()[0];
    }
    if (connection.m_currentLength > 0) {
        // Nothing is taken until the whole payload has arrived, so a slow packet costs no partial
        // reads.
        if (source.Available() < uint64_t(connection.m_currentLength) ||
            !Receive(source, connection, uint64_t(connection.m_currentLength), 0)) {
            return false;
        }
        connection.m_packetReady = true;
    }
    return true;
}

}  // namespace

bool PacketDispatcher::ReadPacket(const std::shared_ptr<ServerConnection>& connection)
{
    SocketSource source{*connection};
    return Frame(source, *connection) && Deliver(*connection);
}

bool PacketDispatcher::ReadPacket(ServerConnection& connection, InboundBytes& bytes)
{
    MemorySource source{bytes};
    return Frame(source, connection) && Deliver(connection);
}

bool PacketDispatcher::Deliver(ServerConnection& connection)
{
    PacketT& inbound = connection.Inbound();
    ServerPacketDescriptor& descriptor = ServerPacketTable[size_t(connection.m_currentOpcode)];
    const int32_t length = connection.m_currentLength;
    const std::shared_ptr<IncomingPacket> record = IncomingPacket::Create(descriptor, length);
    // The payload has already been read, so dropping the packet leaves the stream in step.
    if (!descriptor.m_handler) {
        connection.ResetPacketState();
        return true;
    }
    // The handler sees its payload and nothing beyond it.
    inbound.position = 0;
    inbound.ClearFailure();
    // The buffer may hold older bytes past this payload; the limit turns a read of them into a
    // failure.
    inbound.SetLimit(size_t(record->m_size));
    const PacketHandlerResult& result = descriptor.m_handler(inbound, record->m_size, connection.InCipher());
    // Taken before ClearFailure wipes it. An overrun outranks the handler's result, so even a
    // Retry is then dropped.
    const bool overran = inbound.Failed();
    inbound.ClearLimit();
    inbound.ClearFailure();
    if (overran) {
        Logger::Instance().Printf("Server packet %d: handler read past its %d-byte payload", descriptor.m_opcode,
                                  length);
        connection.ResetPacketState();
        return true;
    }
    // The packet state is not reset, so the next ReadPacket delivers the same payload from
    // position 0. Returning false ends this call's reading and keeps later packets behind it.
    if (result.m_code == PacketHandlerResult::Retry.m_code) {
        m_stalled = true;
        return false;
    }
    // Other result codes finish the packet but leave the stalled flag as it was.
    if (result.m_code == PacketHandlerResult::Handled.m_code) {
        m_stalled = false;
    }
    connection.ResetPacketState();
    return true;
}

void PacketDispatcher::OnConnectionLost()
{
    const int32_t state = m_host.GetMainState();
    if (state == kInWorld) {
        m_world->Close();
        // Set before SetMainState, which notifies the modules, so they can already see the reason.
        m_disconnectReason = kWorldLostReason;
        if (state != kReconnecting) {
            m_host.SetMainState(kReconnecting);
        }
    } else if (LobbySelected(state)) {
        m_lobby->Close();
        m_disconnectReason = kLobbyLostReason;
        m_host.SetMainState(kLoginScreen);
    }
}

void PacketDispatcher::OnMainStateChange(int32_t oldState, int32_t newState)
{
    switch (newState) {
    case kInWorld:
        m_lobby->Close();
        // Coming back from a reconnect, the world is already known: the retired socket is let go
        // and no initial update is awaited.
        if (oldState == kReconnecting) {
            m_world->ReleaseRetiredSocket();
        } else {
            m_initialWorldUpdatePending = true;
        }
        break;
    case kLobby:
        m_world->Close();
        break;
    case kLoginScreen:
        m_lobby->Close();
        m_world->Close();
        break;
    default:
        break;
    }
}

// The world connection wins if both are up; the result is null if neither is. The caller shares
// ownership, so a held connection object outlives the dispatcher.
std::shared_ptr<ServerConnection> PacketDispatcher::GetConnectedConnection() const
{
    if (m_world->IsConnected()) {
        return m_world;
    }
    if (m_lobby->IsConnected()) {
        return m_lobby;
    }
    return nullptr;
}

}  // namespace mrv
