// The request for a component's graphic (507) over the packed test interfaces: the texture
// manager pins the sprite for the component's packed graphic id, or -1 (both ids 0xFFFF) for a
// component that does not resolve, until the component's interface unloads; the run goes on
// with nothing left on the stacks.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "client/renderer/materials/TextureManager.h"
#include "client/script/instructions/tests/ComponentRun.h"

namespace mrv {
namespace {

using namespace test;

class SpriteRequestRun : public ComponentRun {
public:
    TextureManager* SpriteTextures() override { return &textures; }
    TextureManager textures;
};

TEST(SpriteRequestInstruction, RequestsTheComponentsGraphicIdOnceInIdOrder)
{
    SpriteRequestRun run;
    ASSERT_TRUE(run.main);
    struct Case {
        int32_t packedId;
        int32_t value;
        int32_t flag;
        std::set<int32_t> requested;  // the whole set afterwards
        const char* what;
    } cases[] = {
        // 20 << 16 | 2 and then 20 << 16 | 1: the set keeps id order.
        {Packed(kMain, kText), 5, 1, {0x140002}, "a resolved component"},
        {Packed(kMain, kRectangle), 0, 0, {0x140001, 0x140002}, "a second one, lower"},
        {Packed(kMain, kRectangle), 9, 2, {0x140001, 0x140002}, "the same again adds nothing"},
        {Packed(kLooks, kLookGraphic), -1, 1, {0x140001, 0x140002, 0x180001}, "another interface"},
        {-1, 0, 1, {-1, 0x140001, 0x140002, 0x180001}, "-1: the empty slot's ids, 0xFFFF twice"},
        {Packed(kMain, 900), 0, 0, {-1, 0x140001, 0x140002, 0x180001}, "an index past the slots"},
        {Packed(99, 1), 0, 0, {-1, 0x140001, 0x140002, 0x180001}, "an interface that does not exist"},
    };
    for (const Case& c : cases) {
        const InstructionResult r = run.Run(P(c.packedId) + P(c.value) + P(c.flag) + Op(507) + "return\n");
        ExpectEnded(r, c.what);
        EXPECT_TRUE(r.ints.empty()) << c.what;
        EXPECT_EQ(run.textures.RequestedSprites(), c.requested) << c.what;
    }
}

// The manager comes first, so that the interface list that releases pins into it goes before it.
struct ManagerFirst {
    TextureManager textures;
};

// The interface list releases its components' pins into the same manager the instruction uses,
// as the application wires them (both are the scene renderer's).
class PinningRun : private ManagerFirst, public ComponentRun {
public:
    PinningRun()
    {
        manager->CreateInterfaceList(&groups, &textures);
        main = Lookup(kMain, false);
        if (main) manager->LayoutSlots(InterfaceManager::RootSlotsOf(*main), 800, 600, false);
    }
    TextureManager* SpriteTextures() override { return &textures; }
    TextureManager& Textures() { return textures; }

    // The pending entries as id -> pin count; nothing else holds them.
    std::map<int64_t, int32_t> Pending()
    {
        std::map<int64_t, int32_t> pins;
        for (const TextureHandle& entry : textures.Pending()) pins[entry->id] = entry->pinCount;
        return pins;
    }
};

TEST(SpriteRequestInstruction, PinsTheSpriteForTheComponentUntilItsInterfaceUnloads)
{
    PinningRun run;
    ASSERT_TRUE(run.main);
    const int32_t container = Packed(kMain, kContainer);
    ExpectEnded(run.Run(P(container) + P(kLooks) + Op(751) + "return\n"), "open the looks under the container");
    ASSERT_TRUE(run.manager->FindAttachment(container));

    // Ids by hand: sprite | flag << 18, so sprite 5 with the flag is 0x40005; -1 stays -1.
    struct Step {
        std::string script;
        std::map<int64_t, int32_t> pending;  // id -> pin count after the step and a retry pass
        const char* what;
    } steps[] = {
        {P(LookId(kLookGraphic)) + P(5) + P(1) + Op(507), {{0x40005, 1}}, "pinned and pending while unloaded"},
        {P(LookId(kLookGraphic)) + P(5) + P(1) + Op(507), {{0x40005, 1}}, "the same owner again: one pin"},
        {P(Packed(kMain, kText)) + P(5) + P(1) + Op(507), {{0x40005, 2}}, "a second owner: two pins, one entry"},
        {P(LookId(kLookButton)) + P(5) + P(0) + Op(507), {{5, 1}, {0x40005, 2}}, "without the flag: another id"},
        {P(LookId(kLookText)) + P(-1) + P(1) + Op(507), {{5, 1}, {0x40005, 2}}, "sprite -1 is no texture"},
        // Closing the script attachment unloads the looks: their pins go, the main one's stays.
        {P(container) + Op(93), {{0x40005, 1}}, "the looks unloaded"},
    };
    for (const Step& step : steps) {
        ExpectEnded(run.Run(step.script + "return\n"), step.what);
        run.Textures().RetryPending();
        EXPECT_EQ(run.Pending(), step.pending) << step.what;
    }
    EXPECT_FALSE(run.manager->FindAttachment(container));
}

TEST(SpriteRequestInstruction, WithoutATextureManagerTheRunGoesOn)
{
    ComponentRun run;
    ASSERT_TRUE(run.main);
    const InstructionResult r = run.Run(P(7) + P(Packed(kMain, kText)) + P(1) + P(1) + Op(507) + "return\n");
    ExpectEnded(r, "no texture manager");
    EXPECT_EQ(r.ints, std::vector<int32_t>{7});
}

}  // namespace
}  // namespace mrv
