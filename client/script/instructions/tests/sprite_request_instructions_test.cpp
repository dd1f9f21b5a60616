// The request for a component's graphic (507) over the packed test interfaces: the texture
// manager's request set receives the component's packed graphic id, or -1 (both ids 0xFFFF) for
// a component that does not resolve; the run goes on with nothing left on the stacks.
#include <gtest/gtest.h>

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
