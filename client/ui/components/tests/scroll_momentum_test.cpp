// Drag steps and the fling of ScrollMomentum on a component with its tuning bytes; the expected
// figures are worked by hand from the friction and dead-zone rules.
#include <gtest/gtest.h>

#include <memory>

#include "client/ui/components/ScrollMomentum.h"
#include "client/ui/components/tests/ComponentTestSupport.h"

namespace mrv {
namespace {

struct Tuning {
    uint8_t deadY = 0, deadX = 0, directions = 0xF, friction = 10, exponent = 8;
};

std::shared_ptr<Component> Target(const Tuning& t)
{
    std::shared_ptr<Component> c = std::make_shared<test::Concrete<ContainerData>>();
    c->dragDeadZoneY = t.deadY;
    c->dragDeadZoneX = t.deadX;
    c->dragDirections = t.directions;
    c->dragFriction = t.friction;
    c->dragStopExponent = t.exponent;
    return c;
}

TEST(ScrollMomentum, DeadZonesAndDirections)
{
    // A drag inside its 5 px zones: only zero steps, and a zero fling.
    {
        auto c = Target({5, 5});
        ScrollMomentum m;
        m.Begin(c, 100.7f, 50.2f, 11, -22);
        EXPECT_EQ(m.values[0], 11);
        EXPECT_EQ(m.values[1], -22);
        const int32_t path[][2] = {{102, 52}, {104, 54}, {105, 55}, {103, 53}};
        for (const auto& p : path) EXPECT_EQ(m.Track(p[0], p[1], 16), (ScrollStep{0, 0}));
        m.Release();
        EXPECT_TRUE(m.Flinging());
        EXPECT_EQ(m.velocityX, 0.0f);
        EXPECT_EQ(m.velocityY, 0.0f);
        EXPECT_EQ(m.Step(16), (ScrollStep{0, 0}));
        EXPECT_FALSE(m.Flinging());
    }
    // Passing the zone: the move that passes it is the first step.
    {
        auto c = Target({3, 0});
        ScrollMomentum m;
        m.Begin(c, 0, 0, 0, 0);
        EXPECT_EQ(m.Track(0, 2, 1), (ScrollStep{0, 0}));
        EXPECT_EQ(m.Track(0, 4, 1), (ScrollStep{0, 2})) << "4 > 3 starts the axis";
        EXPECT_EQ(m.Track(0, 5, 1), (ScrollStep{0, 1}));
        EXPECT_EQ(m.deadZoneY, 0);
    }
    // Without bit 2 (down) every downward move is 0 and resets the vertical accumulation.
    {
        auto c = Target({4, 0, ScrollMomentum::kRight | ScrollMomentum::kLeft | ScrollMomentum::kUp});
        ScrollMomentum m;
        m.Begin(c, 0, 0, 0, 0);
        EXPECT_EQ(m.Track(1, -3, 1), (ScrollStep{1, 0}));
        EXPECT_EQ(m.movedY, -3);
        EXPECT_EQ(m.Track(2, 7, 1), (ScrollStep{1, 0}));
        EXPECT_EQ(m.movedY, 0);
        EXPECT_EQ(m.startedY, 0);
        EXPECT_EQ(m.Track(2, 3, 1), (ScrollStep{0, 0})) << "-4 from the reset: not past the zone";
        EXPECT_EQ(m.Track(2, 2, 1), (ScrollStep{0, -1}));
    }
}

TEST(ScrollMomentum, ReleaseUsesTheLastFiveSamples)
{
    auto c = Target({});
    ScrollMomentum m;
    m.Begin(c, 0, 0, 0, 0);
    // Frames 1..8 move by 1..8 px down in 10 ns each; frames 4..8 remain: 30 px in 50 ns.
    int32_t y = 0;
    for (int32_t i = 1; i <= 8; ++i) {
        y += i;
        EXPECT_EQ(m.Track(0, y, 10), (ScrollStep{0, i}));
    }
    EXPECT_EQ(m.SampleCount(), 5);
    m.Release();
    EXPECT_EQ(m.SampleCount(), 0);
    EXPECT_FLOAT_EQ(m.velocityY, 30.0f / 50.0f);
    EXPECT_EQ(m.velocityX, 0.0f);
}

TEST(ScrollMomentum, FlingDecaysAndSteps)
{
    auto c = Target({});
    ScrollMomentum m;
    m.Begin(c, 0, 0, 0, 0);
    m.Track(10, 0, 1);
    m.Release();
    EXPECT_FLOAT_EQ(m.velocityX, 10.0f);
    m.Step(0);
    EXPECT_FLOAT_EQ(m.velocityX, 9.0f);
    m.Step(0);
    EXPECT_FLOAT_EQ(m.velocityX, 8.1f);

    // Fractions, with friction 0.5 for exact figures: exactly 1.0 is kept, above 1 is returned
    // with the rest kept.
    m.friction = 0.5f;
    m.velocityX = 1.0f;
    m.velocityY = 0.0f;
    m.fractionX = 0.5f;
    EXPECT_EQ(m.Step(1), (ScrollStep{0, 0}));
    EXPECT_EQ(m.fractionX, 1.0f);
    EXPECT_EQ(m.Step(1), (ScrollStep{1, 0})) << "1.25";
    EXPECT_EQ(m.fractionX, 0.25f);
    // Negative: truncated toward zero.
    m.velocityX = -4.0f;
    EXPECT_EQ(m.Step(1), (ScrollStep{-1, 0})) << "-1.75";
    EXPECT_EQ(m.fractionX, -0.75f);

    // Below the threshold on both axes: back to rest.
    m.velocityX = 1e-9f;
    m.velocityY = -1e-9f;
    EXPECT_EQ(m.Step(1000000), (ScrollStep{0, 0}));
    EXPECT_FALSE(m.Flinging());
    EXPECT_TRUE(m.target.expired());
    EXPECT_EQ(m.friction, 1.0f);
}

TEST(ScrollMomentum, TuningLimits)
{
    struct Case {
        const char* what;
        uint8_t friction, exponent;
        bool flings;
        float wantFriction, wantThreshold;
    } cases[] = {
        {"friction 0 would never slow down", 0, 8, false, 0.0f, 1e-8f},
        {"10 percent", 10, 8, true, 0.1f, 1e-8f},
        {"above 100 counts as 100", 200, 8, false, 1.0f, 1e-8f},
        {"100 percent", 100, 2, false, 1.0f, 0.01f},
        {"exponent past single precision counts as 38", 50, 200, true, 0.5f, 1e-38f},
    };
    for (const Case& k : cases) {
        auto c = Target({0, 0, 0xF, k.friction, k.exponent});
        ScrollMomentum m;
        m.Begin(c, 0, 0, 0, 0);
        EXPECT_FLOAT_EQ(m.friction, k.wantFriction) << k.what;
        EXPECT_FLOAT_EQ(m.stopThreshold, k.wantThreshold) << k.what;
        EXPECT_GT(m.stopThreshold, 0.0f) << k.what;
        m.Track(5, 5, 10);
        m.Release();
        EXPECT_EQ(m.Flinging(), k.flings) << k.what;
    }
    // A threshold of 1e-38 still ends a fling: the velocity reaches it after finitely many steps.
    auto c = Target({0, 0, 0xF, 50, 255});
    ScrollMomentum m;
    m.Begin(c, 0, 0, 0, 0);
    m.Track(100, 0, 1);
    m.Release();
    int32_t steps = 0;
    while (m.Flinging() && steps < 1000) {
        m.Step(1);
        ++steps;
    }
    EXPECT_FALSE(m.Flinging());
}

TEST(ScrollMomentum, DestroyedTargetAndCancel)
{
    auto c = Target({});
    ScrollMomentum m;
    m.Begin(c, 3, 4, 1, 2);
    EXPECT_EQ(m.Track(8, 9, 1), (ScrollStep{5, 5}));
    c.reset();
    EXPECT_EQ(m.Track(20, 20, 1), (ScrollStep{0, 0}));
    m.Cancel();
    EXPECT_EQ(m.values[0], 0);
    EXPECT_EQ(m.SampleCount(), 0);
    EXPECT_EQ(m.stopThreshold, 0.0f);
    EXPECT_EQ(m.Step(16), (ScrollStep{0, 0}));
}

}  // namespace
}  // namespace mrv
