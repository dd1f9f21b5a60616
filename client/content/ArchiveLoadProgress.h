// The load tracker: walks the groups of the archives the game needs, asks the archive store for
// each one as a prefetch so the disk cache fills in the background, and measures how much of
// the content is present (percentage, bytes present and still to fetch, download rate).
// Main thread only; it reads the disk cache's record flags and group states without a lock.
#pragma once

#include <cstdint>
#include <vector>

#include "client/content/ArchiveRegistration.h"
#include "core/container/Array.h"

namespace mrv {

class ArchiveStore;

enum class LoadProgressState : int32_t {
    Start = 0,      // wait for the master index and the indexes; sizes and weights
    CacheScan = 1,  // count what the disk cache lacks
    Walk = 2,       // choose the next group
    Probe = 3,      // probe the chosen group (left again within the same call)
    Draining = 4,   // every group chosen; wait for outstanding probes
    Done = 5,
};

struct ArchiveProgress {
    uint8_t counted = 1;
    uint64_t size = 0;
    uint32_t available = 0;   // groups present
    uint32_t groupCount = 0;
    uint32_t downloaded = 0;  // groups this tracker had fetched
    uint32_t toDownload = 0;  // groups the disk cache lacked at the scan
    float weight = 0;         // share of the counted total
};

struct OutstandingProbe {
    const ArchiveInfo* info = nullptr;
    uint32_t group = 0;
    int32_t position = -1;  // of the archive in watched (and perArchive)
    uint8_t requestedHere = 0;
};

// What the queries are computed from.
struct LoadFigures {
    LoadProgressState state = LoadProgressState::Start;
    int32_t current = -1;
    const std::vector<ArchiveProgress>* perArchive = nullptr;
    uint64_t expectedBytes = 0;
    int32_t totalGroups = 0;
    int32_t availableGroups = 0;
    bool primaryInstance = true;
};

class ArchiveLoadProgress {
public:
    static constexpr int32_t kProbeLimit = 500;
    static constexpr uint64_t kRateSampleMs = 2500;

    // Watches every registered archive whose class is not 3, lowest class first.
    ArchiveLoadProgress(ArchiveStore& store, const ArchiveList& archives);
    ArchiveLoadProgress(const ArchiveLoadProgress&) = delete;
    ArchiveLoadProgress& operator=(const ArchiveLoadProgress&) = delete;

    // The per-tick step.
    void Update();
    // Back to Start; outstanding probes and the rate fields stay.
    void Reset();
    // The prefetch probe of one group; requested is set when it queued the group's fetch.
    const ArchiveStatus* ProbeGroup(const ArchiveInfo& info, uint32_t group, bool& requested);

    // Prefetches that may be outstanding; 0 stops all work.
    void SetMaxOutstanding(int32_t limit) { m_maxOutstanding = limit; }
    int32_t MaxOutstanding() const { return m_maxOutstanding; }
    // 1 fetches; 0 only measures.
    void SetActive(bool active) { m_active = active ? 1 : 0; }
    bool IsActive() const { return m_active != 0; }

    float GetPercent() const { return Percent(Figures()); }
    bool IsStarting() const { return m_state < LoadProgressState::Walk; }
    float GetAvailablePercent() const { return AvailablePercent(Figures()); }
    uint64_t GetBytesAvailable() const { return BytesAvailable(Figures()); }
    double GetMegabytesRemaining() const { return MegabytesRemaining(Figures()); }
    double GetMegabytesTotal() const { return MegabytesTotal(Figures()); }
    // Megabytes (2^20 bytes) per second at the last sample.
    float Rate() const { return m_rate; }
    // The rate as the interfaces show it: kilobytes per second, truncated.
    uint32_t RateKilobytes() const { return uint32_t(m_rate * 1024.0f); }

    // True once per change of the whole percentage (the first call reports the current one).
    bool TakeWholePercentChange(int32_t& percent);

    LoadProgressState State() const { return m_state; }
    int32_t Current() const { return m_current; }
    // While the indexes are fetched: the position in Watched() of the archive waited on (the
    // last one once all are in); -1 before the first step.
    int32_t IndexPosition() const { return m_indexPosition; }
    int32_t CurrentGroup() const { return m_currentGroup; }
    size_t OutstandingCount() const { return m_outstanding.size(); }
    const std::vector<const ArchiveInfo*>& Watched() const { return m_watched; }
    const std::vector<ArchiveProgress>& PerArchive() const { return m_perArchive; }
    uint64_t ExpectedBytes() const { return m_expectedBytes; }
    uint64_t FinalBytes() const { return m_finalBytes; }
    int32_t TotalGroups() const { return m_totalGroups; }
    int32_t AvailableGroups() const { return m_availableGroups; }

    // The formulas of the queries.
    static float Percent(const LoadFigures& f);
    static float AvailablePercent(const LoadFigures& f);
    static uint64_t BytesAvailable(const LoadFigures& f);
    static double MegabytesRemaining(const LoadFigures& f);
    static double MegabytesTotal(const LoadFigures& f);
    // Shares of the counted sizes: floor(size / 1024) / floor(S / 1024), the last counted entry
    // taking what rounding left; size / S when S is below 1024; equal shares when S is 0.
    static void ComputeWeights(std::vector<ArchiveProgress>& entries);

private:
    LoadFigures Figures() const;
    // The store has a master index, and the archive's index (and core index) are loaded.
    bool IndexesReady(const ArchiveInfo& info) const;
    bool HasMasterIndex() const;
    void PollOutstanding();
    void SampleRate();
    // False to return from Update, true to go on with the loop.
    bool StepStart();
    bool StepCacheScan();
    bool StepWalk();
    bool SelectNextArchive();
    void StepProbe();
    void Finish();
    // The primary cache file of the archive is open and swept, or was given up.
    bool CacheFileSettled(const ArchiveInfo& info) const;
    void NoteWalkLeft(int32_t position);
    void LogArchiveDone(int32_t position);
    void LogIfArchiveDone(int32_t position);

    ArchiveStore& m_store;
    std::vector<const ArchiveInfo*> m_watched;
    int32_t m_maxOutstanding = 0;
    int32_t m_current = -1;
    int32_t m_indexPosition = -1;
    const Array<uint32_t>* m_currentGroups = nullptr;
    int32_t m_currentGroup = -1;
    std::vector<OutstandingProbe> m_outstanding;
    uint64_t m_expectedBytes = 0;
    uint64_t m_finalBytes = 0;
    uint64_t m_lastSampleTime = 0;
    uint64_t m_lastSampleBytes = 0;
    float m_rate = 0;
    // Set while m_rate comes from a sample over two byte counts, not from the reset.
    bool m_rateMeasured = false;
    std::vector<ArchiveProgress> m_perArchive;
    LoadProgressState m_state = LoadProgressState::Start;
    int32_t m_totalGroups = 0;
    int32_t m_availableGroups = 0;
    uint8_t m_active = 1;
    // Per watched archive: its walk has left it; its line was logged.
    std::vector<uint8_t> m_walkLeft;
    std::vector<uint8_t> m_logged;
    std::vector<uint32_t> m_outstandingOf;
    int32_t m_lastWholePercent = -1;
    // Slot 0 of the single-instance lock (or none taken).
    bool m_primaryInstance = true;
};

}  // namespace mrv
