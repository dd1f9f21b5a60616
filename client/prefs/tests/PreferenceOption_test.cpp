// The option template's change protocol (clamping in the value type's signedness, the unchanged
// test, permission, callbacks around Apply, the pending change and its replay) and the option
// classes' own behaviour: steps, volumes, DOF's choice, WindowMode, Diagnostics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input/Input.h"
#include "client/dev/overlays/DebugOverlays.h"
#include "client/text/TextRenderer.h"
#include "client/prefs/tests/PrefsTestSupport.h"

namespace mrv {
namespace {

using prefs_test::MakeRenderer;

// A four-level option that logs every MayChange, Apply and callback, and may refuse.
class LoggingOption final : public PreferenceOption<FourLevel> {
public:
    // With the range 0 to 3, a request of 7 in the tests below is stored as 3 before it is
    // compared with the current value.
    LoggingOption() : PreferenceOption(nullptr, "Logging", 0, 3) {}
    // The question is logged before it is answered, so a refused change still leaves "may" in the
    // log and nothing after it.
    bool MayChange() override {
        log.push_back("may");
        return allow;
    }
    // By the time Apply runs, m_value already holds the new value; the old one arrives only as the
    // argument. A change from 0 to 2 logs "apply 2 0".
    void Apply(SceneRenderer&, EffectBlockSet&, FourLevel previous) override {
        log.push_back("apply " + std::to_string(int32_t(m_value)) + " " + std::to_string(int32_t(previous)));
    }
    // Installing the callback replays a pending change at once, so this call can itself add a
    // "post" line to the log.
    void Listen() {
        SetPostApplyCallback([this](const FourLevel& v, const FourLevel& p) {
            log.push_back("post " + std::to_string(int32_t(v)) + " " + std::to_string(int32_t(p)));
        });
    }
    std::vector<std::string> log;
    bool allow = true;
};

class PreferenceOptionTest : public ::testing::Test {
protected:
    void SetUp() override { renderer = MakeRenderer(); }
    EffectBlockSet& Effects() { return renderer->EffectBlocks(); }
    // The value keeps its own type up to SetValue, so a test can pass numbers outside the option's
    // range, signed or unsigned.
    template <typename Option, typename Value>
    void Set(Option& option, Value value) {
        option.SetValue(value, *renderer, Effects());
    }
    std::unique_ptr<SceneRenderer> renderer;
};

TEST_F(PreferenceOptionTest, ValuesAreClampedInTheirTypesSignedness) {
    struct Case {
        int32_t requested, stored;
    };
    // A new option for each case starts at 0, so no result depends on the case before it.
    for (const Case& c : {Case{1000, 3}, Case{-5, 0}, Case{2, 2}}) {
        PreferenceOption<FourLevel> option(nullptr, "Four", 0, 3);
        Set(option, c.requested);
        EXPECT_EQ(option.m_value, c.stored) << c.requested;
    }
    // Unsigned: -1 is the largest number, so it goes to the maximum.
    for (const Case& c : {Case{-1, 200}, Case{10, 30}, Case{150, 150}}) {
        // uint32_t(-1) is 4294967295. Compared as unsigned it lies above 200 and ends there; a
        // signed comparison would send it to the minimum of 30.
        GameRenderScaleOption option(nullptr, "GameRenderScale", 30u, 200u);
        Set(option, uint32_t(c.requested));
        EXPECT_EQ(option.m_value, uint32_t(c.stored)) << c.requested;
    }
    // Before anything sets it the value is 0, even outside the range.
    MaxForegroundFpsOption fps(nullptr, "MaxForegroundFps", 5, 300);
    EXPECT_EQ(fps.GetValue(), 0);
    EXPECT_FALSE(fps.IsValid(0));
    EXPECT_TRUE(fps.IsValid(5));
    // The default is only reported here. Construction does not store it, which is why GetValue
    // above still gives 0 and not 70.
    EXPECT_EQ(fps.GetDefault(), 70);
}

TEST_F(PreferenceOptionTest, AChangeRunsMayChangeTheCallbacksAroundApplyAndTheSameValueRunsNothing) {
    LoggingOption option;
    option.Listen();
    std::vector<std::string> pre;
    // The member is assigned directly because SetPreApplyCallback would empty the post-apply
    // callback that Listen has just installed.
    option.m_preApplyCallback = [&](const FourLevel& v, const FourLevel& p) {
        pre.push_back(std::to_string(int32_t(v)) + " " + std::to_string(int32_t(p)));
        option.log.push_back("pre");
    };
    Set(option, 2);
    // Both callbacks and Apply see the same pair, 2 as the new value and 0 as the previous one,
    // with the permission asked first.
    EXPECT_EQ(option.log, (std::vector<std::string>{"may", "pre", "apply 2 0", "post 2 0"}));
    EXPECT_EQ(pre, (std::vector<std::string>{"2 0"}));
    option.log.clear();
    Set(option, 2);
    Set(option, 7);  // clamped to 3
    Set(option, 3);  // unchanged
    // Three calls leave one round in the log: 2 equals the current value, 7 becomes 3 and is
    // applied, and the last 3 is then unchanged. The equal ones do not even ask MayChange.
    EXPECT_EQ(option.log, (std::vector<std::string>{"may", "pre", "apply 3 2", "post 3 2"}));
    // A post-apply callback heard both changes, so nothing is left to replay.
    EXPECT_FALSE(option.m_pendingPrevious.has_value());
    // Reapply: the callbacks and Apply on the current value, without MayChange.
    option.log.clear();
    option.Reapply(*renderer, Effects());
    // The current value is passed as its own previous value, hence "3 3".
    EXPECT_EQ(option.log, (std::vector<std::string>{"pre", "apply 3 3", "post 3 3"}));
}

TEST_F(PreferenceOptionTest, AnUnheardChangeIsPendingWithTheLatestPreviousValueAndReplayedOnce) {
    LoggingOption option;
    // No post-apply callback is installed yet, so both changes go unheard, and the second replaces
    // the previous value that the first left pending.
    Set(option, 1);
    Set(option, 2);
    ASSERT_TRUE(option.m_pendingPrevious.has_value());
    // 1 is the value before the last change, not the 0 before the first. The replay therefore
    // reports 2 from 1 and the step from 0 to 1 is not told.
    EXPECT_EQ(*option.m_pendingPrevious, 1);
    option.log.clear();
    option.Listen();
    EXPECT_EQ(option.log, (std::vector<std::string>{"post 2 1"}));
    EXPECT_FALSE(option.m_pendingPrevious.has_value());
    // Installing again replays nothing; a pre-apply callback empties the post-apply one.
    option.log.clear();
    option.Listen();
    EXPECT_TRUE(option.log.empty());
    option.SetPreApplyCallback([](const FourLevel&, const FourLevel&) {});
    EXPECT_FALSE(option.m_postApplyCallback);
    EXPECT_TRUE(option.m_preApplyCallback);
}

TEST_F(PreferenceOptionTest, ARefusedChangeKeepsTheValueAndThePendingValue) {
    LoggingOption option;
    // This accepted but unheard change leaves 0 pending, which the refusal must not overwrite with
    // 1.
    Set(option, 1);
    option.allow = false;
    option.log.clear();
    Set(option, 3);
    EXPECT_EQ(option.m_value, 1);
    ASSERT_TRUE(option.m_pendingPrevious.has_value());
    EXPECT_EQ(*option.m_pendingPrevious, 0);
    // A refusal stops right after the question: no Apply and no callback follows.
    EXPECT_EQ(option.log, (std::vector<std::string>{"may"}));
}

TEST_F(PreferenceOptionTest, StepsWrapOrGoToZeroClampedAndVolumesStepByOne) {
    struct Case {
        const char* what;
        // Each step sets the option's value itself before stepping, so the cases can share the
        // options below and run in any order.
        std::function<int32_t()> step;
        int32_t expected;
    };
    PreferenceOption<FourLevel> four(nullptr, "Four", 0, 3);
    MaxForegroundFpsOption fps(nullptr, "MaxForegroundFps", 5, 300);
    // The range leaves out 0, so the step down to 0 is clamped to -1. From the minimum -3 the step
    // wraps to the maximum, which is -1 too.
    DiskCacheSizeOption cache(nullptr, "DiskCacheSize", -3, -1);
    GameRenderScaleOption scale(nullptr, "GameRenderScale", 30u, 200u);
    // Volumes move by one and stop at both ends: 255 stays 255 on a step up and 0 stays 0 on a
    // step down.
    VolumeOption volume(nullptr, "VolumeSpeech", 0, 255);
    SceneRenderer& r = *renderer;
    EffectBlockSet& e = Effects();
    const Case cases[] = {
        {"up at the maximum wraps", [&] { four.m_value = 3; return int32_t(four.StepUp(r, e)); }, 0},
        {"up", [&] { four.m_value = 1; return int32_t(four.StepUp(r, e)); }, 2},
        {"down at the minimum wraps", [&] { four.m_value = 0; return int32_t(four.StepDown(r, e)); }, 3},
        {"down goes to 0", [&] { four.m_value = 2; return int32_t(four.StepDown(r, e)); }, 0},
        {"down from 70 on 5..300", [&] { fps.m_value = 70; return fps.StepDown(r, e); }, 5},
        {"up at 300 on 5..300", [&] { fps.m_value = 300; return fps.StepUp(r, e); }, 5},
        {"down from -3 on -3..-1", [&] { cache.m_value = -3; return int32_t(cache.StepDown(r, e)); }, -1},
        {"down from -2 on -3..-1", [&] { cache.m_value = -2; return int32_t(cache.StepDown(r, e)); }, -1},
        {"unsigned down goes to the minimum", [&] { scale.m_value = 100; return int32_t(scale.StepDown(r, e)); }, 30},
        {"volume up at 255", [&] { volume.m_value = 255; return volume.StepUp(r, e); }, 255},
        {"volume down at 0", [&] { volume.m_value = 0; return volume.StepDown(r, e); }, 0},
        {"volume up from 127", [&] { volume.m_value = 127; return volume.StepUp(r, e); }, 128},
        {"volume down from 127", [&] { volume.m_value = 127; return volume.StepDown(r, e); }, 126},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.step(), c.expected) << c.what;
    }
}

TEST_F(PreferenceOptionTest, LowerToNeverRaisesAndStopsAtTheBound) {
    struct Case {
        // The result is the smallest of value, level and maxLower. For {3, 2, 3, 2} the level 3
        // would change nothing, but the bound 2 brings the value down to 2.
        int32_t value, maxLower, level, expected;
    } cases[] = {{3, 3, 1, 1}, {0, 3, 2, 0}, {3, 2, 3, 2}, {3, 1, 2, 1}};
    for (const Case& c : cases) {
        PreferenceOption<FourLevel> option(nullptr, "Four", 0, 3);
        option.m_value = c.value;
        option.m_maxLower = c.maxLower;
        option.LowerTo(c.level, *renderer, Effects());
        EXPECT_EQ(option.m_value, c.expected) << c.value << " " << c.maxLower << " " << c.level;
        // The same through the untyped face.
        option.m_value = c.value;
        // The cast selects the base class's call, which takes a plain int32_t and must give the
        // same result as the typed LowerTo.
        static_cast<PreferenceRecord&>(option).LowerToBits(c.level, *renderer, Effects());
        EXPECT_EQ(option.m_value, c.expected) << c.value << " " << c.maxLower << " " << c.level;
    }
    // Below the minimum the minimum stands.
    MaxForegroundFpsOption fps(nullptr, "MaxForegroundFps", 5, 300);
    fps.m_value = 70;
    // The level 1 is below the range 5 to 300, so 70 drops to 5 and not to 1.
    fps.LowerTo(1, *renderer, Effects());
    EXPECT_EQ(fps.m_value, 5);
}

TEST_F(PreferenceOptionTest, ChoicesOfDOFWindowModeAndALoweredOption) {
    DrawDistanceOption distance(nullptr, "DrawDistance", 0, 3);
    DOFOption dof(nullptr, "DOF", 0, 1);
    // DOF offers a choice only while the linked draw distance is above 0 and its own maximum
    // leaves more than one value.
    dof.m_linked = &distance;
    EXPECT_FALSE(dof.HasChoices(*renderer));
    distance.m_value = 1;
    EXPECT_TRUE(dof.HasChoices(*renderer));
    // With the maximum at 0 only the value 0 is valid, so the choice goes although the draw
    // distance is still 1.
    dof.m_max = 0;
    EXPECT_FALSE(dof.HasChoices(*renderer));
    EXPECT_TRUE(dof.IsValid(0));
    EXPECT_FALSE(dof.IsValid(1));

    WindowModeOption window(nullptr, "WindowMode", 1, 2, 3);
    EXPECT_FALSE(window.HasChoices(*renderer));
    // 1 and 2 are stored as asked, while 3 ends as 2.
    for (int32_t requested : {1, 2, 3}) {
        Set(window, requested);
        EXPECT_EQ(window.m_value, requested == 3 ? 2 : requested);
    }
    // No G-buffer on a device-less renderer: ambient occlusion offers nothing.
    AmbientOcclusionOption ao(nullptr, "AmbientOcclusion", 0, 2);
    EXPECT_FALSE(ao.HasChoices(*renderer));
}

TEST_F(PreferenceOptionTest, DiagnosticsShowsTheOverlaysOnceTheyAreHandedOverAndHidesThemAgain) {
    DiagnosticsOption diagnostics(nullptr, "Diagnostics", 0, 1);
    Set(diagnostics, 1);  // no overlays yet: only the value
    EXPECT_EQ(diagnostics.m_value, 1);
    Input input;
    TextRenderer text;
    auto overlays = std::make_shared<DebugOverlays>(input, *renderer, text, false);
    // The two displays differ in their number, 19 against 2, and only the one with 19 is made
    // visible by the option.
    auto connection = std::make_shared<DebugDisplay>(overlays.get(), 19, false);
    auto other = std::make_shared<DebugDisplay>(overlays.get(), 2, false);
    overlays->AddDisplay(other);
    overlays->AddDisplay(connection);
    // The flag is static and shared by all displays, so it is cleared first; finding it true later
    // then shows that the option set it.
    DebugDisplay::s_showGraphs = false;
    // Handing the overlays over applies the value 1 that was stored while there was nothing to
    // show.
    diagnostics.SetOverlays(overlays);
    EXPECT_TRUE(overlays->m_enabled);
    EXPECT_FALSE(overlays->m_hoverExpand);
    EXPECT_TRUE(connection->m_visible);
    EXPECT_FALSE(other->m_visible);
    EXPECT_TRUE(DebugDisplay::s_showGraphs);
    // Switching off clears only the overlays' enabled flag. The display's own visibility and the
    // graph flag stay as they were.
    Set(diagnostics, 0);
    EXPECT_FALSE(overlays->m_enabled);
    EXPECT_TRUE(connection->m_visible);
    EXPECT_FALSE(overlays->m_hoverExpand);
    EXPECT_TRUE(DebugDisplay::s_showGraphs);
}

}  // namespace
}  // namespace mrv
