// The debug panels that watch the client's resources: memory usage (id 8, no data source, never
// drawn), the disk cache (id 10: the store's cache size, queue and request activity) and the
// connection status (id 19: network traffic, the login's waits, the game and lobby connections).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/dev/overlays/DebugOverlays.h"

namespace mrv {

class ArchiveStore;
class Kv5WorkerThread;
class LoginModule;
class PacketDispatcher;

// "%llu bytes" up to 1,024, "%.3fKB" up to 1,048,576, else "%.3fMB" (single precision).
std::string DebugSizeText(uint64_t bytes);

class MemoryUsageDisplay : public DebugDisplay {
public:
    static constexpr int32_t kTypeCode = 8;
    explicit MemoryUsageDisplay(DebugOverlays* overlays) : DebugDisplay(overlays, kTypeCode, true) {}
    void RegisterOptions(DebugMenu& menu) override;
    bool HasData(uint64_t) override { return false; }

    // Nothing in the client fills them.
    uint64_t m_bytesInUse = 0;
    uint64_t m_peakBytes = 0;
};

// Where the two traffic panels find the content store and its worker; null when absent.
struct ContentSources {
    std::function<ArchiveStore*()> store;
    std::function<std::shared_ptr<Kv5WorkerThread>()> worker;
};

class DiskCacheDisplay : public DebugDisplay {
public:
    static constexpr int32_t kTypeCode = 10;
    static constexpr uint32_t kUnavailable = 0xFF0000FFu;

    DiskCacheDisplay(DebugOverlays* overlays, ContentSources sources);
    void Tick(uint64_t now) override;
    void RegisterOptions(DebugMenu& menu) override;
    void DrawContents(int32_t x, int32_t y) override;
    bool HasData(uint64_t now) override;

    int32_t m_tickCount = 0;
    int32_t m_queue = 0;
    float m_activityPerTick = 0.0f;

private:
    ArchiveStore* Store() const { return m_sources.store ? m_sources.store() : nullptr; }
    ContentSources m_sources;
};

class ConnectionStatusDisplay : public DebugDisplay {
public:
    static constexpr int32_t kTypeCode = 19;
    static constexpr uint32_t kGreen = 0x40FF40FFu;
    static constexpr uint32_t kYellow = 0xFFFF00FFu;
    static constexpr uint32_t kRed = 0xFF0000FFu;

    struct Line {
        std::string text;
        uint32_t colour;
    };

    ConnectionStatusDisplay(DebugOverlays* overlays, const PacketDispatcher* dispatcher, ContentSources sources = {},
                            std::function<LoginModule*()> login = {});
    void Tick(uint64_t now) override;
    void RegisterOptions(DebugMenu& menu) override;
    void DrawContents(int32_t x, int32_t y) override;
    bool HasData(uint64_t) override { return true; }

    // The lines as drawn: data, waiting (with a count and a text), game, and lobby while the
    // world connection is not connected.
    std::vector<Line> ColouredLines();
    std::vector<std::string> Lines();
    // What a connection line gains from its socket's ping: nothing until one was measured (-1).
    static std::string PingText(int32_t ping);

    int32_t m_tickCount = 0;
    int32_t m_rate = 0;
    int32_t m_lastReceived = 0;

private:
    bool ContentConnected() const;
    const PacketDispatcher* m_dispatcher;
    ContentSources m_sources;
    std::function<LoginModule*()> m_login;
};

}  // namespace mrv
