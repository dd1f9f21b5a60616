// Frame clock, frame statistics, build time and the command-line copy.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "core/system/Args.h"
#include "core/time/BuildTime.h"
#include "core/time/FrameClock.h"
#include "core/time/FrameTimer.h"
#include "core/time/SteadyClock.h"

namespace mrv {
namespace {

// Feeds hand-made nanosecond times to the frame clock and the frame timer, so that results can be
// worked out in advance, then checks build time parsing and the command-line copy. The clock and
// its time source are process-wide, so the clock fixture resets them around its tests; the time
// zone fixture does the same for TZ. The timer tests share one helper that plays whole frames and
// carries the running time from call to call.
constexpr uint64_t kMs = 1000000;

class FrameClockTest : public ::testing::Test {
 protected:
  void SetUp() override { FrameClock::Reset(); }
  void TearDown() override {
    // Clears the source here and not only in the test, so a test that ends early cannot leave its
    // own clock installed for the next one.
    SetSteadyClockSource(nullptr);
    FrameClock::Reset();
  }
};

TEST_F(FrameClockTest, StartsAdvancesAndRestarts) {
  // The odd 123 ns show that NowMs drops the part below a millisecond: 5000000123 ns reads as
  // 5000.
  const uint64_t t0 = 5000 * kMs + 123;
  FrameClock::UpdateResult r = FrameClock::UpdateAt(t0);
  EXPECT_EQ(r.startNs, t0);
  EXPECT_EQ(r.secondsSinceStart, 0.0f);
  EXPECT_EQ(FrameClock::NowMs(), 5000);
  EXPECT_EQ(FrameClock::StartMs(), 5000);
  // A first update has no earlier time to measure from, yet the delta is one microsecond and not
  // 0, so dividing by it stays defined.
  EXPECT_EQ(FrameClock::DeltaSeconds(), 1e-6);

  r = FrameClock::UpdateAt(t0 + 16 * kMs);
  EXPECT_EQ(r.startNs, t0);
  EXPECT_NEAR(r.secondsSinceStart, 0.016f, 1e-7f);
  EXPECT_NEAR(FrameClock::DeltaSeconds(), 0.016, 1e-12);
  EXPECT_EQ(FrameClock::DeltaNs(), 16 * kMs);
  EXPECT_EQ(FrameClock::NowMs(), 5016);

  // Same nanosecond: a small positive delta, never 0.
  FrameClock::UpdateAt(t0 + 16 * kMs);
  EXPECT_EQ(FrameClock::DeltaSeconds(), 1e-6);
  EXPECT_EQ(FrameClock::DeltaNs(), 0u);

  // Backwards: the clock restarts at the earlier time.
  r = FrameClock::UpdateAt(t0 - 2000 * kMs);
  EXPECT_EQ(r.startNs, t0 - 2000 * kMs);
  EXPECT_EQ(r.secondsSinceStart, 0.0f);
  EXPECT_EQ(FrameClock::NowMs(), 3000);
  EXPECT_EQ(FrameClock::StartMs(), 3000);
  EXPECT_EQ(FrameClock::DeltaSeconds(), 1e-6);
}

// The render thread reads the clock while the main thread advances it (a data race
// unless every value is atomic; TSan reports it).
TEST_F(FrameClockTest, ReadOnAnotherThreadWhileUpdated) {
  constexpr uint64_t t0 = 1000 * kMs;
  constexpr int kFrames = 20000;
  FrameClock::UpdateAt(t0);
  std::atomic<bool> done{false};
  float lastSeen = 0.0f;
  // Plain variables will do: only the reader touches them while it runs, and the main thread looks
  // after the join.
  bool monotonic = true;
  std::thread reader([&] {
    while (!done.load(std::memory_order_acquire)) {
      const float s = FrameClock::SecondsSinceStart();
      if (s < lastSeen) monotonic = false;
      lastSeen = s;
      (void)FrameClock::NowNs();
      (void)FrameClock::DeltaNs();
      (void)FrameClock::DeltaSeconds();
      (void)FrameClock::StartNs();
    }
  });
  // Times only rise here, so the clock never restarts and the seconds seen cannot fall; 20000
  // steps of 1 ms end at 20 s.
  for (int i = 1; i <= kFrames; ++i) FrameClock::UpdateAt(t0 + static_cast<uint64_t>(i) * kMs);
  done.store(true, std::memory_order_release);
  reader.join();
  EXPECT_TRUE(monotonic);
  EXPECT_EQ(FrameClock::NowMs(), 1000 + kFrames);
  EXPECT_NEAR(FrameClock::SecondsSinceStart(), kFrames * 1e-3f, 1e-3f);
}

uint64_t g_fakeNow = 0;
uint64_t FakeClock() { return g_fakeNow; }

TEST_F(FrameClockTest, UpdateReadsTheInstalledClock) {
  SetSteadyClockSource(&FakeClock);
  g_fakeNow = 7000 * kMs;
  EXPECT_EQ(SteadyNowNs(), g_fakeNow);
  FrameClock::Update();
  g_fakeNow += 250 * kMs;
  const FrameClock::UpdateResult r = FrameClock::Update();
  EXPECT_EQ(r.startNs, 7000 * kMs);
  EXPECT_NEAR(r.secondsSinceStart, 0.25f, 1e-6f);
  EXPECT_EQ(FrameClock::NowMs(), 7250);
  SetSteadyClockSource(nullptr);
  EXPECT_NE(SteadyNowNs(), g_fakeNow);
}

// Runs n frames with the given interval, render time and ticks per frame.
void RunFrames(FrameTimer& t, uint64_t& now, int n, uint64_t intervalNs, uint64_t renderNs, uint32_t ticks) {
  // The samples come last because they record the times and ticks set just before them. now is a
  // reference, so a later call continues the same timeline.
  for (int i = 0; i < n; ++i) {
    now += intervalNs;
    t.BeginFrame(now);
    t.EndFrame(now + renderNs);
    t.ticksThisFrame = ticks;
    t.AddSample();
    t.AddTickSample();
  }
}

TEST(FrameTimerTest, ConstructionAndReset) {
  FrameTimer t;
  EXPECT_EQ(t.window, 15u);
  EXPECT_EQ(t.intervals.size(), 15u);
  EXPECT_EQ(t.ticksPerFrame.size(), 15u);
  EXPECT_EQ(t.minimumFps, 0);
  uint64_t now = 1000 * kMs;
  RunFrames(t, now, 1, 16 * kMs, 2 * kMs, 1);
  EXPECT_EQ(t.minimumFps, 0);  // only a reset sets the large start value
  t.Reset();
  EXPECT_EQ(t.minimumFps, INT_MAX);
  EXPECT_EQ(t.maximumFps, 0);
  EXPECT_EQ(t.averageFps, 0);
  EXPECT_EQ(t.averageCount, 0u);
}

TEST(FrameTimerTest, SteadySixtyFramesPerSecond) {
  FrameTimer t;
  t.Reset();
  uint64_t now = 1000 * kMs;
  // This frame is not sampled; it gives the first sampled frame a start to measure its interval
  // from.
  t.BeginFrame(now);
  t.EndFrame(now);
  RunFrames(t, now, 30, 16666667, 5 * kMs, 3);
  EXPECT_NEAR(t.fps, 60.0f, 0.01f);
  EXPECT_EQ(t.minimumFps, 60);  // 1e9 / 16666667 rounds to 60 in single precision
  // After one frame the window averages 16.67 ms over 15 slots, about 1.11 ms, which reads as 900
  // fps.
  EXPECT_GT(t.maximumFps, 600);  // the first windows still held zero intervals
  EXPECT_NEAR(t.logicRate, 180.0f, 0.1f);
  EXPECT_NEAR(t.averageRenderMs, 5.0f, 1e-4f);
  EXPECT_NEAR(t.averageIdleMs, 16.666667f - 5.0f, 1e-3f);
  // Whole milliseconds divide here: 16.67 ms counts as 16, and 1000 / 16 gives 62, not 60.
  EXPECT_EQ(t.averageFps, 1000 / 16);
  EXPECT_EQ(t.interval, 16666667u);
  EXPECT_EQ(t.renderTime, 5 * kMs);
  EXPECT_EQ(t.samplePosition, 0u);  // 30 samples in a window of 15
}

TEST(FrameTimerTest, NoTicksInWindowGivesZeroLogicRate) {
  FrameTimer t;
  uint64_t now = 1000 * kMs;
  RunFrames(t, now, 15, 20 * kMs, kMs, 2);
  EXPECT_GT(t.logicRate, 0.0f);
  // Fifteen frames without ticks replace each slot of the window, so none of the earlier ticks is
  // left to count.
  RunFrames(t, now, 15, 20 * kMs, kMs, 0);
  EXPECT_EQ(t.logicRate, 0.0f);
}

TEST(FrameTimerTest, SetWindowRefillsFromAverages) {
  FrameTimer t;
  t.Reset();
  uint64_t now = 1000 * kMs;
  // Twenty frames overwrite the zero intervals in the 15 slots, so the refill starts from true
  // averages: 60 fps and 3 ticks per frame.
  RunFrames(t, now, 20, 16666667, 4 * kMs, 3);
  const int32_t minBefore = t.minimumFps, avgBefore = t.averageFps;
  ASSERT_TRUE(t.SetSampleCount(5));
  EXPECT_EQ(t.window, 5u);
  EXPECT_EQ(t.samplePosition, 0u);
  EXPECT_EQ(t.tickPosition, 0u);
  ASSERT_EQ(t.intervals.size(), 5u);
  for (uint64_t v : t.intervals) EXPECT_NEAR(static_cast<double>(v), 1e9 / 60, 2.0);
  for (uint32_t v : t.ticksPerFrame) EXPECT_EQ(v, 3u);
  for (uint64_t v : t.renderTimes) EXPECT_NEAR(static_cast<double>(v), 4e6, 1.0);
  // Averages since reset survive.
  EXPECT_EQ(t.minimumFps, minBefore);
  EXPECT_EQ(t.averageFps, avgBefore);
  EXPECT_FALSE(t.SetSampleCount(0));
  EXPECT_EQ(t.window, 5u);
}

TEST(FrameTimerTest, SetWindowSpreadsFractionalTicks) {
  FrameTimer t;
  uint64_t now = 1000 * kMs;
  // 15 frames alternating 1 and 2 ticks, starting and ending on 1: 22 ticks, mean 22/15.
  for (int i = 0; i < 15; ++i) RunFrames(t, now, 1, 20 * kMs, kMs, i % 2 ? 2 : 1);
  // A mean of 22/15 over 30 slots makes 44 ticks. A slot holds a whole number, so 1.47 has to
  // appear as a mix of 1 and 2.
  ASSERT_TRUE(t.SetSampleCount(30));
  uint32_t sum = 0;
  for (uint32_t v : t.ticksPerFrame) {
    EXPECT_TRUE(v == 1 || v == 2);
    sum += v;
  }
  EXPECT_NEAR(sum, 44u, 1u);
}

// Seconds since the epoch for a local time text, asked from date(1).
time_t DateCommand(const char* tz, const char* when) {
  // The TZ prefix holds for this one command and leaves the test's own zone alone. A failed call
  // yields -1, so the comparison fails instead of passing by chance.
  const std::string cmd = std::string("TZ=") + tz + " date -d '" + when + "' +%s";
  FILE* p = popen(cmd.c_str(), "r");
  long long v = -1;
  if (p) {
    if (std::fscanf(p, "%lld", &v) != 1) v = -1;
    pclose(p);
  }
  return static_cast<time_t>(v);
}

// Saves TZ before a test and puts it back afterwards. An unset variable and an empty one are
// different states, so m_hadTz remembers which it was. tzset follows each change so that the C
// library takes up the new zone.
class TimeZoneTest : public ::testing::Test {
 protected:
  void SetZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  void TearDown() override {
    if (m_hadTz)
      setenv("TZ", m_oldTz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    m_hadTz = tz != nullptr;
    if (tz) m_oldTz = tz;
  }
  bool m_hadTz = false;
  std::string m_oldTz;
};

TEST_F(TimeZoneTest, BuildTimeIsLocalStandardTime) {
  SetZone("UTC");
  EXPECT_EQ(ParseBuildTime("Oct 27 2021", "12:22:48"), DateCommand("UTC", "2021-10-27 12:22:48"));
  // In a zone on summer time the texts are still read as standard time (UTC+1 here).
  SetZone("Europe/Berlin");
  // Etc/GMT-1 has the POSIX sign and lies one hour ahead of UTC. Berlin was still on summer time
  // that day, so a summer reading would give 10:22:48 UTC where 11:22:48 is expected.
  EXPECT_EQ(ParseBuildTime("Oct 27 2021", "12:22:48"), DateCommand("Etc/GMT-1", "2021-10-27 12:22:48"));
  SetZone("UTC");
  EXPECT_EQ(ParseBuildTime("Jan  5 2024", "00:00:01"), DateCommand("UTC", "2024-01-05 00:00:01"));
  EXPECT_EQ(ParseBuildTime("Dec 31 1999", "23:59:59"), DateCommand("UTC", "1999-12-31 23:59:59"));
}

TEST_F(TimeZoneTest, FailedScansGiveZero) {
  SetZone("UTC");
  const char* bad[][2] = {{"Foo 27 2021", "12:22:48"}, {"Oct 2021", "12:22:48"}, {"Oct 27 2021", "12:22"},
                          {"", "12:22:48"},            {"ctO 27 2021", "12:22:48"}, {"Oct 27 2021", nullptr}};
  for (const auto& b : bad) EXPECT_EQ(ParseBuildTime(b[0], b[1]), 0) << b[0];
}

TEST(BuildTimeTest, CompileTimeIsInThePast) {
  const time_t built = GetBuildTime();
  EXPECT_GT(built, DateCommand("UTC", "2024-01-01 00:00:00"));
  // The text is local time read as standard time, so a build made on summer time comes out an hour
  // late; a day of slack covers that and a build in another zone.
  EXPECT_LE(built, std::time(nullptr) + 24 * 3600);
}

TEST(ArgsTest, CopiesCommandLine) {
  // With a count of 0 a null argv is accepted and gives an empty list.
  EXPECT_TRUE(ParseCommandLine(0, nullptr).Empty());
  const char* argv[] = {"/usr/bin/client", "", "--flag=1", "two words"};
  const Args args = ParseCommandLine(4, argv);
  ASSERT_EQ(args.Count(), 4u);
  EXPECT_EQ(args[0], "/usr/bin/client");
  EXPECT_EQ(args[1], "");
  EXPECT_EQ(args[2], "--flag=1");  // no option is interpreted
  EXPECT_EQ(args[3], "two words");

  Args copy;
  copy = args;
  EXPECT_EQ(copy.All(), args.All());
  Args small = ParseCommandLine(1, argv);
  copy = small;  // shrinking assignment
  EXPECT_EQ(copy.Count(), 1u);
  Args moved = std::move(copy);
  EXPECT_EQ(moved.Count(), 1u);
  Args other = args;
  swap(moved, other);
  EXPECT_EQ(moved.Count(), 4u);
  EXPECT_EQ(other.Count(), 1u);
}

}  // namespace
}  // namespace mrv
