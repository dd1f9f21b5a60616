// The loading-status instructions over the load tracker's figures: the loading percentage, the
// overall progress, the megabytes available, still to fetch and in all, the download rate, the
// index-phase test and the tracker's fetch switch; and the test whether a channel member is the
// local player.
#include <algorithm>
#include <cstdint>
#include <string>

#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"
#include "client/state/NameList.h"

namespace mrv {
namespace {

constexpr int32_t kCountingState = 2;

ScriptStatus& PushInt(ScriptState& state, int32_t value)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(value);
    return ScriptStatus::Continue;
}

// Share of the groups the cache lacked that are fetched (1 when none were lacking), and share of
// all groups the cache lacked (0 for an archive without groups).
double FetchedShare(const ScriptArchiveLoad& a)
{
    return a.toDownload == 0 ? 1.0 : std::min(double(a.downloaded) / double(a.toDownload), 1.0);
}
double LackingShare(const ScriptArchiveLoad& a)
{
    return a.total == 0 ? 0.0 : std::min(double(a.toDownload) / double(a.total), 1.0);
}

int32_t MiB(uint64_t bytes) { return int32_t(bytes >> 20); }

// Runs read on the tracker's figures; 0 without a tracker.
template <typename Read>
ScriptStatus& FromStatus(ScriptClient& client, ScriptState& state, Read read)
{
    ScriptLoadStatus status;
    return PushInt(state, client.LoadStatus(status) ? read(status) : 0);
}

}  // namespace

// Another running copy of the client leaves the download to the first: 100 at once.
ScriptStatus& OpGetLoadPercent(ScriptClient& client, ScriptState& state)
{
    if (client.InstanceSlot() > 0) return PushInt(state, 100);
    return FromStatus(client, state, [](const ScriptLoadStatus& s) {
        if (!s.counting || s.totalCount == 0) return 0;
        return int32_t(uint64_t(s.loadedCount) * 100u / s.totalCount);
    });
}

ScriptStatus& OpGetLoadOverallProgress(ScriptClient& client, ScriptState& state)
{
    return FromStatus(client, state, [](const ScriptLoadStatus& s) {
        if (s.state < kCountingState) {
            if (s.indexCount <= 0) return 10;
            return int32_t(double(s.indexPosition + 1) / double(s.indexCount) * 10.0);
        }
        if (s.archives.empty()) return 10;
        double sum = 0;
        for (const ScriptArchiveLoad& a : s.archives) {
            const double f = !a.active ? 1.0 : a.total == 0 ? 0.0 : std::min(double(a.loaded) / double(a.total), 1.0);
            sum += double(a.weight) * f;
        }
        return std::clamp(int32_t(10.0 + 90.0 * sum), 0, 100);
    });
}

ScriptStatus& OpIsLoadIndexPhase(ScriptClient& client, ScriptState& state)
{
    return FromStatus(client, state, [](const ScriptLoadStatus& s) { return s.state < kCountingState ? 1 : 0; });
}

ScriptStatus& OpGetContentAvailableMiB(ScriptClient& client, ScriptState& state)
{
    return FromStatus(client, state, [](const ScriptLoadStatus& s) {
        if (s.state < kCountingState) return 0;
        uint64_t bytes = 0;
        for (const ScriptArchiveLoad& a : s.archives) {
            if (!a.active) continue;
            const double b = LackingShare(a);
            bytes += uint64_t(double(a.size) * ((1.0 - b) + FetchedShare(a) * b));
        }
        return MiB(bytes);
    });
}

ScriptStatus& OpGetContentRemainingMiB(ScriptClient& client, ScriptState& state)
{
    return FromStatus(client, state, [](const ScriptLoadStatus& s) {
        uint64_t bytes = 0;
        for (const ScriptArchiveLoad& a : s.archives)
            if (a.active) bytes += uint64_t(double(a.size) * LackingShare(a) * (1.0 - FetchedShare(a)));
        return MiB(bytes);
    });
}

ScriptStatus& OpGetContentTotalMiB(ScriptClient& client, ScriptState& state)
{
    return FromStatus(client, state, [](const ScriptLoadStatus& s) {
        uint64_t bytes = 0;
        for (const ScriptArchiveLoad& a : s.archives)
            if (a.active) bytes += a.size;
        return MiB(bytes);
    });
}

// Kilobytes per second, truncated.
ScriptStatus& OpGetDownloadRateKiB(ScriptClient& client, ScriptState& state)
{
    return FromStatus(client, state, [](const ScriptLoadStatus& s) { return int32_t(s.rate * 1024.0f); });
}

ScriptStatus& OpSetLoadSwitch(ScriptClient& client, ScriptState& state)
{
    const int32_t value = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    client.SetLoadSwitch(value == 1);
    return ScriptStatus::Continue;
}

// Byte for byte: another letter case is another name. 0 outside a channel, past the list or
// without a local player name.
ScriptStatus& OpIsChannelMemberLocalPlayer(ScriptClient& client, ScriptState& state)
{
    const int32_t index = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    NameList* channel = client.ChatChannel();
    if (channel == nullptr || channel->ChannelName().empty() || index < 0 ||
        size_t(index) >= channel->Members().size())
        return PushInt(state, 0);
    const std::string own = client.LocalPlayerName();
    return PushInt(state, !own.empty() && channel->Members()[size_t(index)].name == own ? 1 : 0);
}

}  // namespace mrv
