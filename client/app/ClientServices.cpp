// The session reports to the game server and the services module's state changes.
#include "client/app/ClientServices.h"

#include <cmath>

#include "client/app/ClientApp.h"
#include "client/app/GameClient.h"
#include "client/app/ReportConnections.h"
#include "client/config/DefinitionManager.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/config/records/VarType.h"
#include "client/prefs/Preferences.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/scene/WorldViewModule.h"
#include "client/state/ClientVarDomain.h"
#include "client/state/KeyedValueStore.h"
#include "client/ui/InterfaceManager.h"
#include "client/values/ScriptValueType.h"
#include "client/values/ValueKind.h"
#include "app/window/Window.h"
#include "core/log/Logger.h"
#include "core/time/FrameClock.h"
#include "net/ping/PingService.h"
#include "net/socket/TcpSocket.h"

namespace mrv {

namespace {

// Each packet constant is passed to Create as an index into ClientPacketTable, so it selects the
// descriptor, and with it the size, as well as the id.
constexpr int32_t kKeyTimingPacket = 1;
constexpr int32_t kPreferencesPacket = 4;
constexpr int32_t kFocusPacket = 55;
constexpr int32_t kCameraPacket = 56;
constexpr int32_t kWindowStatusPacket = 66;
constexpr int32_t kKeyedAckPacket = 82;
constexpr int32_t kClientVarPacket = 92;
constexpr int32_t kPingPacket = 108;
constexpr int32_t kClientVarDomain = 2;

constexpr double kHalfPi = 1.570796327;
constexpr double kTwoPi = 6.283185307;
// A quarter turn plus a whole turn, which CameraAnglesOf uses to bring a negative pitch into the
// positive range.
constexpr double kFivePiHalves = 7.853981634;

// The id must be a valid index into ClientPacketTable, since nothing here checks it. The packet is
// built with this connection's outgoing cipher, so it must be queued on the same connection.
std::shared_ptr<OutgoingPacket> Create(int32_t id, const ServerConnection& connection)
{
    const PacketDescriptor& descriptor = ClientPacketTable[size_t(id)];
    return OutgoingPacket::Create(descriptor, descriptor.m_size, connection.OutCipher());
}

double WrapTurn(double angle)
{
    // fmod keeps the sign of its dividend, so a negative remainder needs one more turn to land in
    // range: -1.0 becomes about 5.283.
    double r = std::fmod(angle, kTwoPi);
    if (r < 0) r += kTwoPi;
    return r;
}

// An angle in radians to 2048ths of a turn, through 16384ths (one factor, 16384 / 2 pi).
int32_t To2048ths(double angle)
{
    constexpr double kFinePerRadian = 16384.0 / kTwoPi;
    // The remainder folds a full turn back to 0, and both steps round down. One radian gives 2607
    // fine units, then 325; a quarter turn gives 4096, then 512.
    const int64_t fine = int64_t(angle * kFinePerRadian) % 16384;
    return int32_t(fine / 8);
}

// The kind the batch writes a value with: the variable definition's value type, else the
// value's own kind.
const ValueKind* SerialiserOf(VarTypeSource* types, int32_t id, const Variant& value)
{
    // Falls through to the value's own kind when the definitions, the domain, the variable's type
    // or its kind is missing. The result can still be null, which SendClientVarBatch treats as a
    // value that cannot be written.
    if (types != nullptr) {
        if (const VarDomainDescriptor* domain = FindVarDomain(kClientVarDomain)) {
            VarTypeRef type = types->GetVarType(domain, id, nullptr);
            if (type && type->ValueType() != nullptr && type->ValueType()->Kind() != nullptr) {
                return type->ValueType()->Kind();
            }
        }
    }
    return value.Kind();
}

}  // namespace

// Rotates the forward axis by the quaternion and reads pitch from the height of the result and yaw
// from its horizontal direction. The input must be of unit length. Both angles come out in 0 to
// 2047: identity gives 0 and 0, straight up (y = 1) gives pitch 512, and straight down (y = -1)
// gives pitch 1536.
CameraAngles CameraAnglesOf(const std::array<double, 4>& q)
{
    const double qx = q[0], qy = q[1], qz = q[2], qw = q[3];
    // (0, 0, 1) rotated by the unit quaternion.
    const double x = 2.0 * (qw * qy + qx * qz);
    double y = 2.0 * (qy * qz - qw * qx);
    const double z = 1.0 - 2.0 * (qx * qx + qy * qy);
    // Rounding can push y slightly past 1 or -1, where acos would return NaN and spoil the integer
    // conversion.
    y = y > 1.0 ? 1.0 : y < -1.0 ? -1.0 : y;
    double pitch = kHalfPi - std::acos(y);
    if (pitch < 0) pitch = kFivePiHalves - std::acos(y);
    pitch = WrapTurn(pitch);
    // atan2 answers from minus pi to pi, so the negative half is moved up by a turn before
    // scaling.
    double yaw = std::atan2(x, z);
    if (yaw < 0) yaw += kTwoPi;
    yaw = WrapTurn(yaw);
    return CameraAngles{To2048ths(yaw), To2048ths(pitch)};
}

ClientServices::ClientServices(ClientApp* app) : m_app(app)
{
    ClientReportSources& s = m_sources;
    s.clock = [] { return uint64_t(FrameClock::NowMs()); };
    // The lambdas keep the raw application pointer and look up the owner object on each call, so
    // they follow objects that come and go, but the application must outlive this module. With a
    // null app only the clock is set.
    if (app != nullptr) {
        s.reportConnection = [app] { return WorldElseLobbyConnection(app); };
        s.keyDownEvents = [app](std::vector<KeyDownEvent>& out) {
            const InterfaceManager* interfaces = app->GetInterfaceManager();
            if (interfaces == nullptr) return;
            for (const KeyInputEvent& e : interfaces->TickKeyEvents()) {
                out.push_back({e.key, e.repeat, uint64_t(e.time)});
            }
        };
        s.worldConnection = [app] { return ConnectedWorldConnection(app); };
        s.clientVars = [app]() -> ClientVarDomain* {
            GameClient* client = app->GetGameClient();
            return client != nullptr ? &client->clientVars : nullptr;
        };
        s.varTypes = [app]() -> VarTypeSource* { return app->GetDefinitionManager(); };
        // The world view's camera-changed flag, set by the camera packets and scripts.
        s.takeMovedCamera = [app](std::array<double, 4>& orientation) {
            WorldViewModule* view = app->GetWorldView();
            return view != nullptr && view->TakeCameraReport(orientation);
        };
        s.keyedValueAckPending = [app](uint32_t& value) {
            KeyedValueStore* store = app->GetKeyedValueStore();
            if (store == nullptr || !store->AckPending()) return false;
            // The value is the receive count at the time of asking, so values received while an
            // acknowledgement waits are covered by the one packet sent later.
            value = uint32_t(store->ReceiveCount());
            return true;
        };
        s.clearKeyedValueAck = [app] {
            if (KeyedValueStore* store = app->GetKeyedValueStore()) store->ClearAckPending();
        };
        s.hasWindow = [app] { return app->GetWindow() != nullptr; };
        s.windowMode = [app] {
            Window* window = app->GetWindow();
            return window != nullptr ? window->GetDisplayMode() : 2;
        };
        s.windowFocused = [app] { return app->IsWindowFocused(); };
        s.renderSize = [app](int32_t& width, int32_t& height) {
            width = 0;
            height = 0;
            if (IGraphicsDevice* device = app->Device()) device->GetRenderSize(width, height);
        };
        s.framesPerSecond = [app] { return app->m_frameStats.averageFps; };
        s.pingServiceExists = [] { return TcpSocket::SharedPingService() != nullptr; };
        s.pingsSucceeded = [] {
            std::shared_ptr<PingService> service = TcpSocket::SharedPingService();
            return service != nullptr && service->AllDone();
        };
        s.restartPings = [] {
            if (std::shared_ptr<PingService> service = TcpSocket::SharedPingService()) service->RestartAll();
        };
        s.antialiasingMode = [app]() -> int32_t {
            const Preferences* preferences = app->GetPreferences();
            return preferences != nullptr ? int32_t(preferences->AntialiasingMode.m_value) : 0;
        };
        s.encodePreferences = [app](OutgoingPacket& packet) {
            const PacketT block = Preferences::EncodeForServer(app->GetPreferences());
            packet.WriteBytes(block.Data(), block.position);
        };
        s.worldRoundTrip = [app]() -> int32_t {
            PacketDispatcher* dispatcher = app->GetPacketDispatcher();
            if (dispatcher == nullptr || !dispatcher->World()->Socket()) return -1;
            return dispatcher->World()->Socket()->GetPing();
        };
    }
    // The recorders call back through this object instead of holding copies of the sources, so a
    // source replaced through Sources() reaches them too. It also ties them to this object's
    // address and lifetime.
    PointerRecorderContext context;
    context.clock = [this] { return Now(); };
    context.worldConnection = [this] { return WorldConnection(); };
    m_mouseRecorder = std::make_unique<MouseCaptureRecorder>(context, [app]() -> MouseCapture* {
        GameClient* client = app != nullptr ? app->GetGameClient() : nullptr;
        return client != nullptr ? &client->mouse : nullptr;
    });
    m_listenerRecorder = std::make_unique<ListenerPointerRecorder>(context, app != nullptr ? &app->GetInputLayer() : nullptr);
}

// The listener recorder is released in the destructor body, while the sources and the mouse
// recorder still exist, so its callbacks into this object stay valid until it is gone.
ClientServices::~ClientServices() { m_listenerRecorder.reset(); }

void ClientServices::OnMainStateChange(int32_t, int32_t newState)
{
    if (newState == kInWorld) SendWindowStatus();
}

// Null stands for both an empty source and no connected socket; the senders treat either as
// nothing to send on this call.
std::shared_ptr<ServerConnection> ClientServices::ReportConnection() const
{
    return m_sources.reportConnection ? m_sources.reportConnection() : nullptr;
}

std::shared_ptr<ServerConnection> ClientServices::WorldConnection() const
{
    return m_sources.worldConnection ? m_sources.worldConnection() : nullptr;
}

uint64_t ClientServices::Now() const { return m_sources.clock ? m_sources.clock() : 0; }

int32_t ClientServices::CurrentWindowMode() const
{
    const ClientReportSources& s = m_sources;
    if (!s.hasWindow || !s.hasWindow() || !s.windowMode) return 2;
    return s.windowMode();
}

int32_t ClientServices::AntialiasingMode() const
{
    return m_sources.antialiasingMode ? m_sources.antialiasingMode() : 0;
}

void ClientServices::SendWindowStatus()
{
    // Counted before the connection test, so attempts without a connection are included.
    ++m_windowStatusSends;
    std::shared_ptr<ServerConnection> connection = ReportConnection();
    if (!connection) return;
    const int32_t mode = CurrentWindowMode();
    // Recorded only once a connection is found. Without one the old mode stays, and the comparison
    // in SendInWorldReports asks again on a later tick.
    lastWindowMode = mode;
    int32_t width = 0;
    int32_t height = 0;
    if (m_sources.renderSize) m_sources.renderSize(width, height);
    auto packet = Create(kWindowStatusPacket, *connection);
    packet->WriteU8(uint8_t(mode));
    packet->WriteU16(uint16_t(width));
    packet->WriteU16(uint16_t(height));
    packet->WriteU8(uint8_t(AntialiasingMode()));
    connection->QueuePacket(packet);
}

void ClientServices::SendKeyedValueAck()
{
    uint32_t value = 0;
    if (!m_sources.keyedValueAckPending || !m_sources.keyedValueAckPending(value)) return;
    std::shared_ptr<ServerConnection> connection = ReportConnection();
    if (!connection) return;  // still pending: a later tick sends it
    auto packet = Create(kKeyedAckPacket, *connection);
    packet->WriteU32(value);
    connection->QueuePacket(packet);
    // Cleared only after the packet is queued, so an early return cannot lose the acknowledgement.
    if (m_sources.clearKeyedValueAck) m_sources.clearKeyedValueAck();
}

// Sends the next part of the current batch, or collects a new batch when the queue is empty. With
// five entries of which three fit, the first packet carries three with flag 0, and a call at least
// 1000 ms later carries the other two with flag 1. After that nothing more goes out while the
// queue stays fully sent.
void ClientServices::SendClientVarBatch()
{
    ClientVarDomain* vars = m_sources.clientVars ? m_sources.clientVars() : nullptr;
    if (vars == nullptr) return;
    const uint64_t now = Now();
    if (now < vars->NextSendTime()) return;
    ClientVarUploadQueue& batch = vars->Upload();
    if (batch.Empty() && !vars->CollectChanges()) return;
    if (batch.FullySent()) return;  // kept until the server acknowledges it
    std::shared_ptr<ServerConnection> connection = ReportConnection();
    // The send time is not moved on this return, so the next call tries again at once. The
    // 1200-byte threshold leaves at least 300 bytes below the batch limit when the loop starts.
    if (!connection || connection->QueuedBytes() > kCongestedBytes) return;

    auto packet = Create(kClientVarPacket, *connection);
    packet->BeginLength();
    // The flag's offset is kept because its value is known only after the loop; the zero is a
    // placeholder.
    const size_t flagAt = size_t(packet->Buffer().position);
    packet->WriteU8(0);
    const size_t firstEntryAt = size_t(packet->Buffer().position);
    const auto& entries = batch.Entries();
    VarTypeSource* types = m_sources.varTypes ? m_sources.varTypes() : nullptr;
    int32_t sent = batch.SentCount();
    // The limit counts bytes already queued on the connection and is tested before each entry, so
    // the last entry written may carry the total past 1500.
    while (size_t(sent) < entries.size() &&
           int64_t(packet->Buffer().position) + connection->QueuedBytes() <= kBatchLimitBytes) {
        const ClientVarUploadQueue::Entry& entry = entries[size_t(sent)];
        PacketT& buffer = packet->Buffer();
        const uint64_t entryAt = buffer.position;
        const ValueKind* kind = SerialiserOf(types, entry.id, entry.value);
        bool written = kind != nullptr && packet->RoomLeft() >= 2;
        if (written) {
            packet->WriteU16(uint16_t(entry.id));
            written = kind->WriteValue(entry.value, buffer) && !buffer.Failed();
        }
        if (!written) {
            // Rolls back the id and any partial value and clears the failure, so the entries
            // already written stay intact and the packet can still be finished.
            buffer.position = entryAt;
            buffer.ClearFailure();
            if (entryAt != firstEntryAt) break;  // the next packet starts with it
            // Alone it cannot be written at all: it is passed over rather than block the batch.
            Logger::Instance().Printf("Client variable %d: its value cannot be sent; passed over", entry.id);
        }
        ++sent;
    }
    // Must come before the flag is written, because FullySent depends on the count stored here.
    batch.SetSentCount(sent);
    packet->EndLength();
    packet->Buffer().Data()[flagAt] = batch.FullySent() ? 1 : 0;
    connection->QueuePacket(packet);
    vars->SetNextSendTime(now + kBatchIntervalMs);
}

// Sends each new key press with the milliseconds since the previous one; auto-repeats are neither
// sent nor used as a reference time. With the last press at 1000, presses at 1250 and 1400 are
// written as 250 and 150.
void ClientServices::SendKeyTiming(ServerConnection& world)
{
    std::vector<KeyDownEvent> events;
    if (m_sources.keyDownEvents) m_sources.keyDownEvents(events);
    size_t presses = 0;
    for (const KeyDownEvent& e : events) presses += e.repeat ? 0 : 1;
    if (presses == 0) return;
    auto packet = Create(kKeyTimingPacket, world);
    packet->BeginLength();
    for (const KeyDownEvent& e : events) {
        if (e.repeat) continue;
        // A clock that stepped back would wrap the unsigned subtraction, so that case, like any
        // longer gap, is written as the largest value 24 bits can hold.
        const uint32_t interval = e.time < lastKeyPressTime || e.time - lastKeyPressTime > kMaxKeyInterval
                                      ? kMaxKeyInterval
                                      : uint32_t(e.time - lastKeyPressTime);
        packet->WriteU8(uint8_t(e.key));
        packet->WriteU24(interval);
        lastKeyPressTime = e.time;
    }
    packet->EndLength();
    world.QueuePacket(packet);
}

void ClientServices::SendCameraAngles(ServerConnection& world)
{
    if (cameraCountdown > 0) --cameraCountdown;
    // While the countdown runs the camera flag is not taken, so a movement made meanwhile is still
    // reported afterwards. After a report, the next can go out on the twentieth following call at
    // the earliest.
    if (cameraCountdown >= 1) return;
    std::array<double, 4> orientation = {0, 0, 0, 1};
    if (!m_sources.takeMovedCamera || !m_sources.takeMovedCamera(orientation)) return;
    cameraCountdown = kCameraReportTicks;
    const CameraAngles angles = CameraAnglesOf(orientation);
    // Reverses the direction of yaw and shifts it by half a turn. Starting from 3072 keeps the
    // difference positive for 0 to 2047, so the remainder is never negative: 0 gives 1024, 512
    // gives 512 and 1024 gives 0.
    const uint16_t yaw = uint16_t((3072 - angles.yaw) % 2048);
    auto packet = Create(kCameraPacket, world);
    // Yaw goes out low byte first, so 1024 is written as 0 and then 4.
    packet->WriteU8(uint8_t(yaw));
    packet->WriteU8(uint8_t(yaw >> 8));
    packet->WriteU16(uint16_t(angles.pitch));
    world.QueuePacket(packet);
}

void ClientServices::SendInWorldReports()
{
    std::shared_ptr<ServerConnection> world = WorldConnection();
    if (!world) return;
    m_mouseRecorder->FlushSamples();
    m_listenerRecorder->FlushSamples();
    SendKeyTiming(*world);
    SendCameraAngles(*world);
    const bool focused = m_sources.windowFocused ? m_sources.windowFocused() : false;
    // focusReported starts as true, so a window that has had focus from the start sends nothing
    // until it loses it. Without a window the state is left alone.
    if (m_sources.hasWindow && m_sources.hasWindow() && focused != focusReported) {
        focusReported = focused;
        auto packet = Create(kFocusPacket, *world);
        packet->WriteU8(focused ? 1 : 0);
        world->QueuePacket(packet);
    }
    // SendWindowStatus stores the mode it sends, which ends this difference and keeps the packet
    // from repeating every tick.
    if (m_sources.hasWindow && m_sources.hasWindow() && CurrentWindowMode() != lastWindowMode) {
        SendWindowStatus();
    }
    // The flag is set only after queuing, so a request made while there is no world connection
    // waits for one.
    if (!preferencesSent) {
        auto packet = Create(kPreferencesPacket, *world);
        packet->BeginLength();
        if (m_sources.encodePreferences) {
            m_sources.encodePreferences(*packet);
        } else {
            const PacketT block = Preferences::EncodeForServer(nullptr);
            packet->WriteBytes(block.Data(), block.position);
        }
        packet->EndLength();
        world->QueuePacket(packet);
        preferencesSent = true;
    }
}

// Works in two steps across calls. When the interval has passed, it marks a report as due and
// restarts the finished pings; a later call sends the report once the pings have all succeeded and
// a round trip is known. With a next time of 0, a call at 1000 sets it to 31000 and returns.
void ClientServices::SendPingReport()
{
    GameClient* client = m_app != nullptr ? m_app->GetGameClient() : nullptr;
    // The cycle's state lives in the game client when there is one, so replacing that object also
    // replaces the pending report and its timer.
    uint64_t* nextPingTime = client != nullptr ? &client->nextPingTime : &m_nextPingTime;
    bool* pingDue = client != nullptr ? &client->pingDue : &m_pingDue;
    const ClientReportSources& s = m_sources;
    const bool serviceExists = s.pingServiceExists && s.pingServiceExists();
    const uint64_t now = Now();
    if (now > *nextPingTime) {
        *nextPingTime = now + kPingIntervalMs;
        *pingDue = true;
        // Pings still running are left to finish; only a completed round is started again.
        if (serviceExists && s.pingsSucceeded && s.pingsSucceeded() && s.restartPings) s.restartPings();
        return;
    }
    if (!*pingDue || !serviceExists || !s.pingsSucceeded || !s.pingsSucceeded()) return;
    const int32_t roundTrip = s.worldRoundTrip ? s.worldRoundTrip() : -1;
    if (roundTrip == -1) return;  // no measurement yet: still pending
    std::shared_ptr<ServerConnection> connection = ReportConnection();
    // The due mark is still set here, so a missing connection delays the report instead of
    // dropping it.
    if (!connection) return;
    *pingDue = false;
    int32_t fps = s.framesPerSecond ? s.framesPerSecond() : 0;
    if (fps > 255) fps = 255;
    auto packet = Create(kPingPacket, *connection);
    packet->WriteU16(uint16_t(roundTrip));
    // The subtraction wraps to one byte: 60 frames give 68, and 200 give -72, stored as 184. The
    // cap at 255 keeps each rate from 0 up distinct in that byte.
    packet->WriteU8(uint8_t(128 - fps));
    packet->WriteU8(0);
    connection->QueuePacket(packet);
}

// Leaves the next send time alone, so rewound entries still wait for the batch interval, and does
// nothing without a variable store.
void ClientServices::ResetClientVarSentCount()
{
    if (ClientVarDomain* vars = m_sources.clientVars ? m_sources.clientVars() : nullptr) vars->Upload().Rewind();
}

}  // namespace mrv
