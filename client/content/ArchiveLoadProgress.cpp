// The load tracker's walk, probes, rate sampling and figures.
#include "client/content/ArchiveLoadProgress.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "client/content/ArchiveCache.h"
#include "client/content/ArchiveIndex.h"
#include "client/content/ArchiveStore.h"
#include "core/file/UserPaths.h"
#include "core/log/Logger.h"
#include "core/time/SteadyClock.h"
#include "net/socket/TcpSocket.h"

namespace mrv {

namespace {

constexpr double kMegabyte = 1048576.0;
// Marks that no byte count has been taken yet. SampleRate then stores its first total without
// working out a rate, since a single count has nothing to be compared with.
constexpr uint64_t kNoSample = std::numeric_limits<uint64_t>::max();

// Yields 3, the class the constructor leaves out, when the archive has its request class switched
// off or carries no class object, so the pointer is not dereferenced when null.
int32_t ClassOf(const ArchiveInfo& info)
{
    if (info.useRequestClass == 0 || info.requestClass == nullptr) {
        return 3;
    }
    return info.requestClass->value;
}

// The share of the archive's groups that the scan found lacking, from 0 to 1. With 50 of 200
// groups to download it is 0.25; an archive without groups gives 0 instead of dividing by zero.
double Need(const ArchiveProgress& p)
{
    return p.groupCount == 0 ? 0.0 : std::min(double(p.toDownload) / double(p.groupCount), 1.0);
}

// How far the lacking groups have been fetched, from 0 to 1: 20 of 50 gives 0.4. With nothing to
// download it is 1, so such an archive has nothing remaining.
double DoneShare(const ArchiveProgress& p)
{
    return p.toDownload == 0 ? 1.0 : std::min(double(p.downloaded) / double(p.toDownload), 1.0);
}

}  // namespace

// Keeps pointers into the archive list, so the list must outlive the tracker. The vectors sized
// here all run parallel to m_watched: one position addresses the same archive in each of them, so
// m_watched must not be reordered or resized afterwards.
ArchiveLoadProgress::ArchiveLoadProgress(ArchiveStore& store, const ArchiveList& archives)
    : m_store(store), m_primaryInstance(GetInstanceIndex() <= 0)
{
    for (size_t n = 0; n < archives.SlotCount(); ++n) {
        const ArchiveInfo* info = archives.Get(uint32_t(n));
        if (info != nullptr && ClassOf(*info) != 3) {
            m_watched.push_back(info);
        }
    }
    // The stable sort keeps archives of equal class in slot order, which makes the walk order
    // predictable.
    std::stable_sort(m_watched.begin(), m_watched.end(),
                     [](const ArchiveInfo* x, const ArchiveInfo* y) { return ClassOf(*x) < ClassOf(*y); });
    m_perArchive.resize(m_watched.size());
    m_walkLeft.assign(m_watched.size(), 0);
    m_logged.assign(m_watched.size(), 0);
    m_outstandingOf.assign(m_watched.size(), 0);
}

// Outstanding probes survive, and so must their counts in m_outstandingOf, which are therefore
// left alone. m_currentGroups may still point at the old walk's list here; StepCacheScan clears it
// before the state can become Walk again.
void ArchiveLoadProgress::Reset()
{
    m_state = LoadProgressState::Start;
    m_current = -1;
    m_indexPosition = -1;
    m_currentGroup = -1;
    m_finalBytes = 0;
    m_availableGroups = 0;
    for (ArchiveProgress& p : m_perArchive) {
        p.available = 0;
    }
    std::fill(m_walkLeft.begin(), m_walkLeft.end(), 0);
    std::fill(m_logged.begin(), m_logged.end(), 0);
}

bool ArchiveLoadProgress::HasMasterIndex() const { return m_store.GetMasterIndex() != nullptr; }

bool ArchiveLoadProgress::IndexesReady(const ArchiveInfo& info) const { return m_store.AreIndexesReady(info.number); }

// Answers from the cheapest source first: the index, the disk cache's group state, the core file,
// and only then a cache read or a queued request. It is called again for the same group on each
// poll until the answer is no longer Pending, so it has to tolerate repeated calls.
const ArchiveStatus* ArchiveLoadProgress::ProbeGroup(const ArchiveInfo& info, uint32_t group, bool& requested)
{
    requested = false;
    const uint32_t a = info.number;
    if (HasMasterIndex() && !IndexesReady(info)) {
        m_store.RequestIndex(a, info);
    }
    const ArchiveIndex& index = m_store.GetIndex(a);
    if (!index.HasGroup(group)) {
        return ArchiveStatus::Missing;
    }
    ArchiveCache* cache = m_store.GetArchiveCache();
    if (m_store.DiskCacheEnabled()) {
        if (cache == nullptr) {
            return ArchiveStatus::Pending;
        }
        // Busy ends the probe as Pending, so no second read or request is started for a group the
        // cache is still working on. A group that is not cached falls through to the core file and
        // the fetch.
        switch (cache->GetGroupState(a, int32_t(group))) {
        case GroupCacheState::Busy:
            return ArchiveStatus::Pending;
        case GroupCacheState::Cached:
            return ArchiveStatus::Ready;
        default:
            break;
        }
    }
    if (cache != nullptr && cache->HasCoreFile(a)) {
        const ArchiveIndex& core = m_store.GetCoreIndex(a);
        uint32_t crc = 0, version = 0, coreCrc = 0, coreVersion = 0;
        // The core copy counts only if both CRC and version equal those of the current index. A
        // getter that returns false for an unknown group also rejects it, so the zeros set above
        // are never compared.
        if (core.IsLoaded() && index.GetGroupCrc(group, crc) && index.GetGroupVersion(group, version) &&
            core.GetGroupCrc(group, coreCrc) && core.GetGroupVersion(group, coreVersion) && crc == coreCrc &&
            version == coreVersion) {
            return ArchiveStatus::Ready;
        }
    }
    // A prefetch only fills the disk cache, which this archive runs without until the next
    // start: fetching would bring the group again on every poll.
    if (cache != nullptr && cache->PrimaryFileDisabled(a)) {
        return ArchiveStatus::Missing;
    }
    // The request is queued only when the cache read does not take the group on. Only in that case
    // is requested set, which later decides whether the group counts as downloaded.
    if (!m_store.TryCacheRead(info, int32_t(group), 2, false)) {
        m_store.QueueGroupRequest(info, group, 2, false);
        requested = true;
    }
    return ArchiveStatus::Pending;
}

// One call may step through many groups: those already present take no slot in m_outstanding, so
// the loop runs until a step has to wait or the limit is reached. Polling comes first, which frees
// slots for the loop and lets Draining finish in the same call that settles the last probe.
void ArchiveLoadProgress::Update()
{
    // 1.
    if ((m_active == 0 && m_state > LoadProgressState::CacheScan) || m_maxOutstanding == 0 ||
        m_state == LoadProgressState::Done) {
        return;
    }
    // 2.
    PollOutstanding();
    // 3.
    SampleRate();
    // 4.
    if (m_state == LoadProgressState::Draining) {
        if (m_outstanding.empty()) {
            Finish();
        }
        return;
    }
    // 5.
    while (m_outstanding.size() < size_t(std::max(m_maxOutstanding, 0))) {
        bool goOn = false;
        switch (m_state) {
        case LoadProgressState::Start:
            goOn = StepStart();
            break;
        case LoadProgressState::CacheScan:
            goOn = StepCacheScan();
            break;
        case LoadProgressState::Walk:
            goOn = StepWalk();
            break;
        case LoadProgressState::Probe:
            StepProbe();
            goOn = true;
            break;
        case LoadProgressState::Draining:
        case LoadProgressState::Done:
            goOn = false;
            break;
        }
        if (!goOn) {
            return;
        }
    }
}

// Repeats the probe of each outstanding group. Anything but Pending settles it, Missing included,
// and frees its slot.
void ArchiveLoadProgress::PollOutstanding()
{
    for (size_t i = 0; i < m_outstanding.size();) {
        OutstandingProbe& probe = m_outstanding[i];
        bool requested = false;
        const ArchiveStatus* status = ProbeGroup(*probe.info, probe.group, requested);
        if (status == ArchiveStatus::Pending) {
            // Sticky across polls: a probe that began as a cache read may queue a fetch only on a
            // later poll, and must still count as downloaded when it settles.
            probe.requestedHere |= requested ? 1 : 0;
            ++i;
            continue;
        }
        ArchiveProgress& p = m_perArchive[size_t(probe.position)];
        p.available += 1;
        if (probe.requestedHere != 0 && p.toDownload != 0) {
            p.downloaded += 1;
        }
        m_availableGroups += 1;
        // Copied before the erase, because probe refers to an element of the vector and would then
        // denote another entry or none. The index i stays put, as the next probe has moved into
        // its place.
        const int32_t position = probe.position;
        m_outstanding.erase(m_outstanding.begin() + std::ptrdiff_t(i));
        if (m_outstandingOf[size_t(position)] != 0) {
            --m_outstandingOf[size_t(position)];
        }
        // Must follow the decrement of m_outstandingOf, since the archive's line is logged only
        // once that count is 0.
        LogIfArchiveDone(position);
    }
}

void ArchiveLoadProgress::SampleRate()
{
    const uint64_t now = SteadyNowMs();
    // Taking the larger time first makes elapsed 0 if the clock value lies before the last sample,
    // where the plain unsigned subtraction would wrap to a huge number.
    const uint64_t elapsed = std::max(now, m_lastSampleTime) - m_lastSampleTime;
    if (elapsed < kRateSampleMs) {
        return;
    }
    m_rate = 0;
    m_rateMeasured = false;
    m_lastSampleTime = now;
    const ContentWorker* worker = m_store.GetWorker();
    if (worker == nullptr || !worker->holdsTcpSocket.load()) {
        return;
    }
    // 64 bits: the count does not wrap.
    const uint64_t total = TcpSocket::s_bytesReceived.load();
    if (m_lastSampleBytes != kNoSample && total >= m_lastSampleBytes) {
        // Bytes to megabytes, then per second: 5,242,880 bytes in 2,500 ms are 5 MB in 2.5 s, a
        // rate of 2.0. The division is sound because elapsed is at least kRateSampleMs here.
        m_rate = float(double(total - m_lastSampleBytes) / kMegabyte / (double(elapsed) / 1000.0));
        m_rateMeasured = true;
    }
    m_lastSampleBytes = total;
}

bool ArchiveLoadProgress::StepStart()
{
    if (!HasMasterIndex()) {
        return false;
    }
    // Each call begins again at the first archive, so the sums start from zero; otherwise a call
    // that stopped to wait for an index would leave its part to be added twice.
    m_expectedBytes = 0;
    m_totalGroups = 0;
    for (size_t i = 0; i < m_watched.size(); ++i) {
        const ArchiveInfo& info = *m_watched[i];
        m_indexPosition = int32_t(i);
        // One index is waited for at a time: the step requests it and returns, and a later tick
        // passes the loaded ones quickly to reach the same position.
        if (!IndexesReady(info)) {
            m_store.RequestIndex(info.number, info);
            return false;
        }
        const ArchiveIndex& index = m_store.GetIndex(info.number);
        m_totalGroups += int32_t(index.groupCount);
        m_expectedBytes += info.archiveSize;
        ArchiveProgress& p = m_perArchive[i];
        p.groupCount = uint32_t(index.groupIds.Count());
        p.size = index.totalSize > 0 ? uint64_t(index.totalSize) : uint64_t(info.archiveSize);
        p.counted = info.counted;
    }
    ComputeWeights(m_perArchive);
    m_rate = 0;
    m_rateMeasured = false;
    m_lastSampleBytes = kNoSample;
    m_state = LoadProgressState::CacheScan;
    return true;
}

// Works in whole kilobytes. Two counted entries of 1,536 bytes total 3 KB, and each rounds down to
// 1 KB, a weight of 1/3. Their sum is 2/3, so the last entry gains the missing 1/3 and ends at
// 2/3. Uncounted entries get 0 and never receive the remainder.
void ArchiveLoadProgress::ComputeWeights(std::vector<ArchiveProgress>& entries)
{
    uint64_t total = 0;
    for (const ArchiveProgress& p : entries) {
        if (p.counted != 0) {
            total += p.size;
        }
    }
    size_t countedEntries = 0;
    for (const ArchiveProgress& p : entries) {
        countedEntries += p.counted != 0 ? 1 : 0;
    }
    const uint64_t totalKb = total / 1024;
    float sum = 0;
    ArchiveProgress* last = nullptr;
    for (ArchiveProgress& p : entries) {
        if (p.counted == 0) {
            p.weight = 0;
            continue;
        }
        if (totalKb != 0) {
            p.weight = float(double(p.size / 1024) * (1.0 / double(totalKb)));
        } else if (total != 0) {
            p.weight = float(double(p.size) / double(total));
        } else {
            p.weight = float(1.0 / double(countedEntries));
        }
        sum += p.weight;
        last = &p;
    }
    if (last != nullptr) {
        last->weight += 1.0f - sum;
    }
}

bool ArchiveLoadProgress::CacheFileSettled(const ArchiveInfo& info) const
{
    ArchiveCache* cache = m_store.GetArchiveCache();
    if (cache == nullptr) {
        return false;
    }
    // A file the cache gave up opening stays so until the next start: nothing more to wait for.
    return cache->PrimaryFileDisabled(info.number) ||
           (cache->PrimaryFileOpen(info.number) && !cache->HasFreshIndex(info.number));
}

// Counts, per archive, the groups the disk cache lacks. It can stop at an archive whose cache file
// is not settled and resume there on a later tick.
bool ArchiveLoadProgress::StepCacheScan()
{
    ArchiveCache* cache = m_store.GetArchiveCache();
    if (cache == nullptr) {
        return false;
    }
    for (size_t i = size_t(m_current + 1); i < m_watched.size(); ++i) {
        const ArchiveInfo& info = *m_watched[i];
        if (!CacheFileSettled(info)) {
            return false;
        }
        // Advanced as soon as the archive is taken up, so that a resumed scan starts after it and
        // does not add its groups to m_availableGroups a second time. Percent also reads it as the
        // scan's progress.
        m_current = int32_t(i);
        if (info.archiveSize == 0) {
            continue;
        }
        const ArchiveIndex& index = m_store.GetIndex(info.number);
        uint32_t missing = 0;
        for (size_t g = 0; g < index.groupIds.Count(); ++g) {
            // Only NotCached counts as missing. A group that is Busy at this moment is taken as
            // present, so with 100 groups, 30 of them not cached, 30 are left to download and 70
            // are available.
            if (cache->GetGroupState(info.number, int32_t(index.groupIds[g])) == GroupCacheState::NotCached) {
                ++missing;
            }
        }
        cache->SetMissingGroups(info.number, missing);
        ArchiveProgress& p = m_perArchive[i];
        // Without its disk cache the archive is not prefetched (see ProbeGroup): nothing of it
        // is left to download.
        p.toDownload = cache->PrimaryFileDisabled(info.number) ? 0 : std::min(missing, p.groupCount);
        p.available = p.groupCount - p.toDownload;
        m_availableGroups += int32_t(p.available);
    }
    // Back to -1 with no group list, which is how StepWalk recognises that the first archive is
    // still to be selected.
    m_current = -1;
    m_currentGroups = nullptr;
    m_state = LoadProgressState::Walk;
    // Decided on the groups, not on the percentage: an archive under a kilobyte weighs 0 and
    // float rounding can reach 100 with groups still missing.
    const bool complete = std::all_of(m_perArchive.begin(), m_perArchive.end(),
                                      [](const ArchiveProgress& p) { return p.counted == 0 || p.toDownload == 0; });
    if (complete) {
        m_state = LoadProgressState::Draining;
        return false;
    }
    // When inactive, the state is already Walk but the loop ends here, and Update returns early
    // until the tracker is made active.
    return m_active != 0;
}

// Tells three situations apart: a group list is set, so move to its next group; no archive is
// selected, so select one; or an archive was just selected, so take its list and begin at group 0.
bool ArchiveLoadProgress::StepWalk()
{
    if (m_currentGroups != nullptr) {
        ++m_currentGroup;
        if (m_currentGroup >= int32_t(m_currentGroups->Count())) {
            return SelectNextArchive();
        }
        m_state = LoadProgressState::Probe;
        return true;
    }
    if (m_current == -1) {
        return SelectNextArchive();
    }
    const ArchiveInfo& info = *m_watched[size_t(m_current)];
    if (!HasMasterIndex()) {
        return false;
    }
    if (!IndexesReady(info)) {
        m_store.RequestIndex(info.number, info);
        return false;
    }
    // Points into the store's index rather than copying the ids. That index must stay in place,
    // with its list unchanged, while the archive is being walked.
    m_currentGroups = &m_store.GetIndex(info.number).groupIds;
    m_currentGroup = 0;
    if (m_currentGroups->Count() == 0) {
        return SelectNextArchive();
    }
    m_state = LoadProgressState::Probe;
    return true;
}

// May return false without moving on. The old list and a position past its end then remain, so the
// next tick comes back here through StepWalk and tries again.
bool ArchiveLoadProgress::SelectNextArchive()
{
    if (m_currentGroups != nullptr && m_current >= 0) {
        // Can run more than once for the same archive while the next one is waited for; m_logged
        // keeps its line from being repeated.
        NoteWalkLeft(m_current);
    }
    const int32_t last = int32_t(m_watched.size()) - 1;
    // Also covers an empty watch list, where both sides are -1. Past this test m_current + 1 is a
    // valid position.
    if (m_current == last) {
        m_state = LoadProgressState::Draining;
        return false;
    }
    if (m_store.GetArchiveCache() == nullptr) {
        return false;
    }
    if (!CacheFileSettled(*m_watched[size_t(m_current + 1)])) {
        return false;
    }
    for (int32_t i = m_current + 1; i <= last; ++i) {
        const ArchiveInfo& info = *m_watched[size_t(i)];
        if (info.counted == 0) {
            continue;
        }
        m_current = i;
        if (info.archiveSize != 0) {
            m_currentGroups = nullptr;
            m_state = LoadProgressState::Walk;
            return true;
        }
    }
    m_current = last;
    m_currentGroups = nullptr;
    m_state = LoadProgressState::Draining;
    return false;
}

void ArchiveLoadProgress::StepProbe()
{
    const ArchiveInfo& info = *m_watched[size_t(m_current)];
    const uint32_t group = (*m_currentGroups)[size_t(m_currentGroup)];
    bool requested = false;
    // Only a Pending group takes a slot. One that is Ready at once adds nothing to the counters,
    // as cached groups were already counted by the scan.
    if (ProbeGroup(info, group, requested) == ArchiveStatus::Pending) {
        OutstandingProbe probe;
        probe.info = &info;
        probe.group = group;
        probe.position = m_current;
        probe.requestedHere = requested ? 1 : 0;
        m_outstanding.push_back(probe);
        ++m_outstandingOf[size_t(m_current)];
    }
    // Returning to Walk with m_currentGroups still set makes the next step advance to the
    // following group.
    m_state = LoadProgressState::Walk;
}

// Raises all the counters to their totals, since groups that settled at once during the walk were
// not added one by one. This comes before the logging so that the lines show the final figures.
void ArchiveLoadProgress::Finish()
{
    m_availableGroups = m_totalGroups;
    m_finalBytes = m_expectedBytes;
    for (ArchiveProgress& p : m_perArchive) {
        if (p.counted != 0) {
            p.available = p.groupCount;
            p.downloaded = p.toDownload;
        }
    }
    m_state = LoadProgressState::Done;
    for (size_t i = 0; i < m_watched.size(); ++i) {
        // After a scan that found nothing to download no archive was walked, so only the closing
        // line is printed.
        if (m_walkLeft[i] != 0 && m_logged[i] == 0) {
            LogArchiveDone(int32_t(i));
        }
    }
    Logger::Instance().Printf("Content download: 100%%");
}

void ArchiveLoadProgress::NoteWalkLeft(int32_t position)
{
    m_walkLeft[size_t(position)] = 1;
    LogIfArchiveDone(position);
}

void ArchiveLoadProgress::LogIfArchiveDone(int32_t position)
{
    const size_t i = size_t(position);
    if (m_walkLeft[i] != 0 && m_logged[i] == 0 && m_outstandingOf[i] == 0) {
        LogArchiveDone(position);
    }
}

void ArchiveLoadProgress::LogArchiveDone(int32_t position)
{
    m_logged[size_t(position)] = 1;
    const int archive = int(m_watched[size_t(position)]->number);
    const double available = double(GetBytesAvailable()) / kMegabyte;
    // Before the first rate sample there is no rate to show, and a 0 would not be true.
    if (m_rateMeasured) {
        Logger::Instance().Printf("Content download: archive %d done, %d%% (%.1f of %.1f MB, %u KB/s)", archive,
                                  int(GetPercent()), available, GetMegabytesTotal(), unsigned(RateKilobytes()));
    } else {
        Logger::Instance().Printf("Content download: archive %d done, %d%% (%.1f of %.1f MB)", archive,
                                  int(GetPercent()), available, GetMegabytesTotal());
    }
}

// Reports a change in either direction, so a drop after Reset counts too. Since Percent keeps
// incomplete content below 100, the floor gives 100 only when it returns exactly 100.
bool ArchiveLoadProgress::TakeWholePercentChange(int32_t& percent)
{
    const int32_t whole = int32_t(std::floor(GetPercent()));
    if (whole == m_lastWholePercent) {
        return false;
    }
    m_lastWholePercent = whole;
    percent = whole;
    return true;
}

// ---- Figures --------------------------------------------------------------------------------

LoadFigures ArchiveLoadProgress::Figures() const
{
    LoadFigures f;
    f.state = m_state;
    f.current = m_current;
    f.perArchive = &m_perArchive;
    f.expectedBytes = m_expectedBytes;
    f.totalGroups = m_totalGroups;
    f.availableGroups = m_availableGroups;
    f.primaryInstance = m_primaryInstance;
    return f;
}

// The scan fills the first 10 percent and the download the other 90. With 4 archives and the
// second one scanned (current 1) it gives 5; later, a weighted sum of 0.5 gives 55.
float ArchiveLoadProgress::Percent(const LoadFigures& f)
{
    const std::vector<ArchiveProgress>& entries = *f.perArchive;
    if (f.state < LoadProgressState::Walk) {
        if (entries.empty()) {
            return 10.0f;
        }
        return 10.0f * float(f.current + 1) / float(entries.size());
    }
    double sum = 0;
    bool anyCounted = false;
    bool allComplete = true;
    for (const ArchiveProgress& p : entries) {
        double share = 1.0;
        if (p.counted != 0) {
            anyCounted = true;
            share = p.groupCount == 0 ? 0.0 : std::min(double(p.available) / double(p.groupCount), 1.0);
            allComplete = allComplete && share == 1.0;
        }
        sum += double(p.weight) * share;
    }
    // The weights add up to 1 only up to float rounding: complete is exactly 100.
    if (anyCounted && allComplete) {
        return 100.0f;
    }
    // ... and incomplete is below it, whatever the weights round to.
    return std::min(float(10.0 + 90.0 * sum), std::nextafter(100.0f, 0.0f));
}

float ArchiveLoadProgress::AvailablePercent(const LoadFigures& f)
{
    if (!f.primaryInstance) {
        return 100.0f;
    }
    // Avoids dividing by zero and gives 0 until StepStart has summed the archives.
    if (f.expectedBytes == 0 || f.totalGroups == 0) {
        return 0.0f;
    }
    return float(100.0 * double(f.availableGroups) / double(f.totalGroups));
}

uint64_t ArchiveLoadProgress::BytesAvailable(const LoadFigures& f)
{
    if (f.state < LoadProgressState::Walk) {
        return 0;
    }
    double bytes = 0;
    for (const ArchiveProgress& p : *f.perArchive) {
        if (p.counted != 0) {
            const double need = Need(p);
            // The part present from the start plus the fetched part of the rest. With a need of
            // 0.25 and 0.4 of it done, 0.75 + 0.1 = 0.85 of the size is present.
            bytes += double(p.size) * (1.0 - need + DoneShare(p) * need);
        }
    }
    return uint64_t(bytes);
}

double ArchiveLoadProgress::MegabytesRemaining(const LoadFigures& f)
{
    double bytes = 0;
    for (const ArchiveProgress& p : *f.perArchive) {
        if (p.counted != 0) {
            // The complement of the share in BytesAvailable: the same need of 0.25 with 0.6 of it
            // open leaves 0.15 of the size. Sizes are spread evenly over the groups, so this is an
            // estimate.
            bytes += double(p.size) * Need(p) * (1.0 - DoneShare(p));
        }
    }
    return bytes / kMegabyte;
}

double ArchiveLoadProgress::MegabytesTotal(const LoadFigures& f)
{
    double bytes = 0;
    for (const ArchiveProgress& p : *f.perArchive) {
        if (p.counted != 0) {
            bytes += double(p.size);
        }
    }
    return bytes / kMegabyte;
}

}  // namespace mrv
