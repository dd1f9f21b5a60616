// The texture manager's periodic-check deadline: postponing puts it 300 s (300e9 ns, by hand)
// after the steady clock's now, bracketed by clock readings taken around the call; the per-tick
// eviction leaves a deadline that has not passed where it is.
#include <gtest/gtest.h>

#include <cstdint>

#include "client/renderer/materials/TextureManager.h"
#include "core/time/SteadyClock.h"

namespace mrv {
namespace {

constexpr int64_t kFiveMinutesNs = int64_t(300) * 1000 * 1000 * 1000;

int64_t Now() { return int64_t(SteadyNowNs()); }

TEST(TextureSweepDeadline, PostponingPutsTheNextCheckFiveMinutesAheadAndEvictionKeepsIt)
{
    TextureManager manager;
    struct Step {
        const char* name;
        void (*run)(TextureManager&);
        bool moves;  // true: the deadline lands in [before, after] + 300 s; false: unchanged
    };
    const Step steps[] = {
        {"postpone a fresh manager", [](TextureManager& m) { m.PostponeSweep(); }, true},
        {"evict before the deadline", [](TextureManager& m) { m.EvictUnused(); }, false},
        {"postpone again", [](TextureManager& m) { m.PostponeSweep(); }, true},
        {"evict once more", [](TextureManager& m) { m.EvictUnused(); }, false},
    };
    int64_t last = manager.SweepDeadlineNs();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const int64_t before = Now();
        step.run(manager);
        const int64_t after = Now();
        const int64_t deadline = manager.SweepDeadlineNs();
        if (step.moves) {
            EXPECT_GE(deadline, before + kFiveMinutesNs);
            EXPECT_LE(deadline, after + kFiveMinutesNs);
            EXPECT_GE(deadline, last);
        } else {
            EXPECT_EQ(deadline, last);
        }
        last = deadline;
    }
}

}  // namespace
}  // namespace mrv
