// The memory, disk-cache and connection panels.
#include "client/dev/overlays/ResourceDisplays.h"

#include <cinttypes>
#include <cstdio>

#include "client/content/ArchiveCache.h"
#include "client/content/ArchiveStore.h"
#include "client/content/Kv5WorkerThread.h"
#include "client/dev/widgets/DebugMenu.h"
#include "client/dev/widgets/DebugWidget.h"
#include "client/login/LoginModule.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/ServerConnection.h"
#include "net/socket/TcpSocket.h"

namespace mrv {
namespace {

constexpr uint32_t kShadow = 0x000000FFu;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// A check box bound to the panel's visibility, reaching the panel only while it lives.
void AddVisibilityBox(DebugMenu& menu, DebugDisplay& panel, const char* group, const char* label) {
    // The panel must be owned by a shared_ptr by now, so this cannot run from its constructor: the
    // weak pointer would be empty and the box would do nothing.
    const std::weak_ptr<DebugDisplay> weak = panel.weak_from_this();
    std::shared_ptr<DebugGroup> box = menu.AddGroup(group);
    AddDebugCheckBox(
        *box, label,
        [weak](const DebugWidgetEvent& event) {
            auto self = weak.lock();
            if (!self) return;
            if (event.kind == DebugWidgetEvent::Refresh) {
                event.widget->SetChecked(self->m_visible);
            } else if (event.kind == DebugWidgetEvent::ValueChanged) {
                self->m_visible = event.widget->IsChecked();
            }
        },
        panel.m_visible);
}

uint32_t WithAlpha(uint32_t rgb, int32_t alpha) { return (rgb & 0xFFFFFF00u) | uint32_t(alpha & 0xFF); }

}  // namespace

// Each limit belongs to the smaller unit: 1024 gives "1024 bytes", 1025 gives "1.001KB" and
// 1048576 gives "1024.000KB".
std::string DebugSizeText(uint64_t bytes) {
    char text[64];
    if (bytes <= 1024) {
        // The full 64-bit value: "%d" of an unsigned 64-bit count would be undefined.
        std::snprintf(text, sizeof text, "%" PRIu64 " bytes", bytes);
    } else if (bytes <= 1048576) {
        std::snprintf(text, sizeof text, "%.3fKB", double(float(bytes) * (1.0f / 1024.0f)));
    } else {
        std::snprintf(text, sizeof text, "%.3fMB", double(float(bytes) * (1.0f / 1048576.0f)));
    }
    return text;
}

void MemoryUsageDisplay::RegisterOptions(DebugMenu& menu) {
    AddVisibilityBox(menu, *this, "Memory Usage", "Display Memory Usage");
}

DiskCacheDisplay::DiskCacheDisplay(DebugOverlays* overlays, ContentSources sources)
    : DebugDisplay(overlays, kTypeCode, true), m_sources(std::move(sources)) {}

void DiskCacheDisplay::RegisterOptions(DebugMenu& menu) {
    AddVisibilityBox(menu, *this, "Disk Cache", "Display Disk Cache");
}

void DiskCacheDisplay::Tick(uint64_t now) {
    ++m_tickCount;
    ArchiveStore* store = Store();
    // The count goes on while there is no store, so a store that appears after ten or more ticks
    // is sampled on the next one. After that a sample comes every tenth tick.
    if (store == nullptr || m_tickCount < 10) return;
    m_tickCount = 0;
    ArchiveCache* cache = store->GetArchiveCache();
    const int32_t requests = cache != nullptr ? cache->TakeActivity() : 0;
    m_history.AddSample(now, requests);
    m_history.m_scaleMax = 1000;
    m_activityPerTick = float(requests) * 0.1f;
}

// DrawAll asks this each frame, which keeps the queue figure fresher than the ten-tick samples.
// Without a store the panel still counts as active, so DrawContents can say that the cache is not
// available.
bool DiskCacheDisplay::HasData(uint64_t) {
    if (ArchiveStore* store = Store()) {
        ArchiveCache* cache = store->GetArchiveCache();
        m_queue = int32_t(store->UrgentInFlight() + store->PrefetchInFlight()) +
                  (cache != nullptr ? int32_t(cache->QueueLength()) : 0);
    }
    return true;
}

void DiskCacheDisplay::DrawContents(int32_t x, int32_t y) {
    ArchiveStore* store = Store();
    if (store == nullptr) {
        DrawTextLine("Disk Cache Not Available", x, y, kUnavailable, kShadow);
        return;
    }
    ArchiveCache* cache = store->GetArchiveCache();
    const uint64_t size = cache != nullptr ? cache->TotalSize() : 0;
    // More is better here, with 5120 MB as full green; 2560 MB gives yellow, and a store without a
    // cache shows 0 bytes in red.
    const int32_t megabytes = int32_t(float(size) * (1.0f / 1048576.0f));
    DrawTextLine("Disk Cache : " + DebugSizeText(size), x, y, WithAlpha(DebugColourRamp(megabytes, 0, 5120), 255),
                 kShadow);
    const int32_t f1 = GetLineFade(1);
    if (f1 == 0) return;
    DrawTextLine(Format("Queue : %u", uint32_t(m_queue)), x, y - m_lineStep,
                 WithAlpha(DebugColourRamp(m_queue, 1000, 0), f1), uint32_t(f1));
    const int32_t f2 = GetLineFade(2);
    if (f2 == 0) return;
    DrawTextLine(Format("Activity/Tick : %.3f", double(m_activityPerTick)), x, y - 2 * m_lineStep,
                 WithAlpha(DebugColourRamp(int32_t(m_activityPerTick), 1000, 0), f2), uint32_t(f2));
}

// The dispatcher is kept as a bare pointer, so it must outlive the panel; null is accepted and
// reads as no game and no lobby connection.
ConnectionStatusDisplay::ConnectionStatusDisplay(DebugOverlays* overlays, const PacketDispatcher* dispatcher,
                                                 ContentSources sources, std::function<LoginModule*()> login)
    : DebugDisplay(overlays, kTypeCode, false),
      m_dispatcher(dispatcher),
      m_sources(std::move(sources)),
      m_login(std::move(login)) {}

void ConnectionStatusDisplay::RegisterOptions(DebugMenu& menu) {
    AddVisibilityBox(menu, *this, "Connection Status", "Display Game Connection Status");
}

bool ConnectionStatusDisplay::ContentConnected() const {
    std::shared_ptr<Kv5WorkerThread> worker = m_sources.worker ? m_sources.worker() : nullptr;
    // Any state but NotStarted counts as connected. The local shared_ptr keeps the worker alive
    // during the check.
    return worker != nullptr && worker->State() != Kv5ConnectionState::NotStarted;
}

void ConnectionStatusDisplay::Tick(uint64_t now) {
    ++m_tickCount;
    if (m_tickCount % 10 != 0 || !ContentConnected()) return;
    m_history.AddSample(now, int32_t(TcpSocket::s_lastAvailable.load()));
    m_history.m_scaleMax = 4194304;
    // Every fiftieth tick the growth of the received total becomes m_rate, so the "/s" in the text
    // holds for fifty ticks a second. This sits behind the connection test, so after a break the
    // first difference covers the whole gap.
    if (m_tickCount % 50 == 0) {
        const int32_t received = int32_t(uint32_t(TcpSocket::s_bytesReceived.load()));
        m_rate = received - m_lastReceived;
        m_lastReceived = received;
    }
}

// The data line always comes first, which DrawContents relies on to place it beside the graph. The
// game line is added whatever its state, so there are at least two lines.
std::vector<ConnectionStatusDisplay::Line> ConnectionStatusDisplay::ColouredLines() {
    std::vector<Line> lines;
    ArchiveStore* store = m_sources.store ? m_sources.store() : nullptr;
    const uint32_t dataColour = store != nullptr && store->ContentActivity() ? kGreen : kYellow;
    if (ContentConnected()) {
        // The casts keep the low 32 bits, so a total past 4096MB shows as starting again from
        // zero.
        lines.push_back({"Data : Sent: " + DebugSizeText(uint32_t(TcpSocket::s_bytesSent.load())) +
                             " Rec: " + DebugSizeText(uint32_t(TcpSocket::s_bytesReceived.load())) + " (" +
                             DebugSizeText(uint64_t(uint32_t(m_rate))) + "/s)",
                         dataColour});
    } else {
        lines.push_back({"Data : Disconnected", dataColour});
    }
    if (LoginModule* login = m_login ? m_login() : nullptr) {
        std::string waiting;
        if (login->FormatPendingArchives(waiting) > 0 && !waiting.empty()) {
            lines.push_back({"WAITING: " + waiting, kRed});
        }
    }
    const ServerConnection* game = m_dispatcher ? m_dispatcher->World().get() : nullptr;
    const ServerConnection* lobby = m_dispatcher ? m_dispatcher->Lobby().get() : nullptr;
    const auto line = [](const char* name, const ServerConnection* c, bool greenWhenConnected) {
        if (c != nullptr && c->IsConnected()) {
            std::string text = std::string(name) + " : Sent: " + DebugSizeText(uint64_t(uint32_t(c->BytesSent()))) +
                               " Rec: " + DebugSizeText(uint64_t(uint32_t(c->m_bytesReceived)));
            text += PingText(c->Socket()->GetPing());
            return Line{text, greenWhenConnected ? kGreen : kYellow};
        }
        return Line{std::string(name) + " : " + (c != nullptr && c->IsConnecting() ? "Connecting" : "Disconnected"),
                    kYellow};
    };
    lines.push_back(line("Game", game, true));
    // The lobby is listed only while the game is not connected, and its line stays yellow even
    // when the lobby is connected.
    if (game == nullptr || !game->IsConnected()) {
        lines.push_back(line("Lobby", lobby, false));
    }
    return lines;
}

std::string ConnectionStatusDisplay::PingText(int32_t ping) {
    if (ping == -1) return {};
    // A ping of 250 is mirrored to 750 of 1000, giving 0x80FF4000 and, with the extra bits set,
    // 81FF40FF in the markup. A ping of 0 has no red, and the 0x01 keeps a leading digit there:
    // 1FF40FF.
    return Format(" Ping: <colour=%X>%dms", DebugColourRamp(ping, 1000, 0) | 0x010000FFu, ping);
}

std::vector<std::string> ConnectionStatusDisplay::Lines() {
    std::vector<std::string> texts;
    for (const Line& line : ColouredLines()) texts.push_back(line.text);
    return texts;
}

void ConnectionStatusDisplay::DrawContents(int32_t x, int32_t y) {
    const std::vector<Line> lines = ColouredLines();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == 0) {
            DrawTextLine(lines[i].text, x, y, lines[i].colour, kShadow);
        } else {
            // Adding m_graphWidth cancels the shift DrawTextLine makes for the graph, so these
            // lines reach the right edge below it. DrawTextLine places text from m_currentHeight,
            // so raising it after each line moves the next one down: with a step of 14 the lines
            // sit 14 and 28 below the first. Draw sets the height afresh each frame, so the growth
            // does not add up.
            DrawTextLine(lines[i].text, x + m_graphWidth, y + m_lineStep, lines[i].colour, kShadow);
            m_currentHeight += m_lineStep;
        }
    }
}

}  // namespace mrv
