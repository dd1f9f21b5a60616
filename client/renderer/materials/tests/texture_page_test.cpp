// Texture pages: the packer's choices (first key and slot, exact fits, a full page, the
// slot stack's growth, evicted rectangles first, an id placed twice), the UV rectangle of a
// bordered slot, and timed eviction under a steady clock the test moves forward.
#include <gtest/gtest.h>

#include <vector>

#include "client/content/tests/ContentServerProcess.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/renderer/materials/tests/MaterialsTestSupport.h"

namespace mrv {
namespace {

class TexturePageTest : public test::MaterialsDeviceTest {};

TEST_F(TexturePageTest, AllocationsFollowTheBestShortSideFit)
{
    // One request and its expected outcome. A refused step expects slot -1, and its rectangle is
    // not compared.
    struct Step {
        int32_t w, h;
        bool ok;
        int32_t slot;
        PageRect rect;
    };
    struct Case {
        const char* name;
        int32_t size;
        std::vector<Step> steps;
    };
    // Slots are handed out from 255 downwards. In the splits worked out below, the side with more
    // room left gets the free rectangle that spans the full page. In the first case 10 x 6 leaves
    // right (10, 0, 54, 6) and bottom (0, 6, 64, 58); for 4 x 4 the short sides left over are 2
    // and 54, so it goes to the right at (10, 0).
    const Case cases[] = {
        {"first and second allocation", 64, {{10, 6, true, 255, {0, 0, 10, 6}}, {4, 4, true, 254, {10, 0, 4, 4}}}},
        // 20 x 10 leaves right (20, 0, 44, 10) and bottom (0, 10, 64, 54): 44 x 10 fits the
        // first exactly.
        {"an exact fit is taken", 64, {{20, 10, true, 255, {0, 0, 20, 10}}, {44, 10, true, 254, {20, 0, 44, 10}}}},
        // 32 x 60 leaves right (32, 0, 32, 64) and bottom (0, 60, 32, 4); for 32 x 4 the right
        // rectangle leaves a short side of 0 and comes first, but the bottom one fits exactly.
        {"an exact fit beats an earlier zero short side", 64,
         {{32, 60, true, 255, {0, 0, 32, 60}}, {32, 4, true, 254, {0, 60, 32, 4}}}},
        // 32 x 8 after 16 x 16 (right (16,0,48,16), bottom (0,16,64,48)): short sides 8 and 16.
        {"the smaller short side wins", 64, {{16, 16, true, 255, {0, 0, 16, 16}}, {32, 8, true, 254, {16, 0, 32, 8}}}},
        {"the page size fills the page", 64, {{64, 64, true, 255, {0, 0, 64, 64}}, {1, 1, false, -1, {}}}},
        {"larger than the page", 64, {{65, 1, false, -1, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a new page, so slots and keys start afresh and no case depends on
        // another.
        TexturePage page(nullptr, 0, c.size, 0, TexturePage::kGroup0EvictionMs);
        int64_t key = 0;
        // Ids only need to differ within a page, because an id that is already placed would be
        // refused for that reason and hide the packing result.
        int64_t id = 100;
        for (const Step& s : c.steps) {
            const PageAllocation a = page.Allocate(id++, s.w, s.h);
            EXPECT_EQ(a.ok, s.ok);
            EXPECT_EQ(a.slot, s.slot);
            if (s.ok) {
                // Keys count successful allocations from 0; the expected key moves on only inside
                // this branch.
                EXPECT_EQ(a.key, key++);
                EXPECT_EQ(a.rect, s.rect);
            }
        }
    }
    TexturePage full(nullptr, 0, 64, 0, TexturePage::kGroup0EvictionMs);
    ASSERT_TRUE(full.Allocate(1, 64, 64).ok);
    // Filling the page exactly must leave no free rectangle behind, not even one of zero width or
    // height.
    EXPECT_TRUE(full.FreeRects().empty());
    EXPECT_EQ(full.FreeArea(), 0);
}

TEST_F(TexturePageTest, AnIdAlreadyOnThePageFailsAndChangesNothing)
{
    TexturePage page(nullptr, 0, 64, 0, TexturePage::kGroup0EvictionMs);
    ASSERT_TRUE(page.Allocate(7, 8, 8).ok);
    // This is a copy, since auto drops any reference, so it still holds the state from before the
    // second call.
    const auto rects = page.FreeRects();
    const PageAllocation again = page.Allocate(7, 8, 8);
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.slot, -1);
    EXPECT_EQ(page.FreeRects().size(), rects.size());
    // Only one 8 x 8 block has been taken: 4096 - 64 = 4032.
    EXPECT_EQ(page.FreeArea(), 64 * 64 - 64);
    EXPECT_TRUE(page.Allocate(-1, 8, 8).ok) << "id -1 is never taken as placed";
    EXPECT_TRUE(page.Allocate(-1, 8, 8).ok);
}

TEST_F(TexturePageTest, TheSlotStackHandsOutSlotsFromTheTopAndGrowsBy255)
{
    TexturePage page(nullptr, 0, 256, 0, TexturePage::kGroup0EvictionMs);
    std::vector<int32_t> slots;
    // The first 255 allocations use up slots 255 to 1. The 256th finds the stack empty, so slots
    // 256 to 510 are added and the highest comes out first. With slot 0 counted, that makes 256 +
    // 255 = 511.
    for (int i = 0; i < 256; ++i) slots.push_back(page.Allocate(i, 1, 1).slot);
    EXPECT_EQ(slots[0], 255);
    EXPECT_EQ(slots[254], 1) << "slot 0 is never used";
    EXPECT_EQ(slots[255], 510);
    EXPECT_EQ(page.SlotCount(), 511u);
}

TEST_F(TexturePageTest, TheUvRectangleLeavesOutTheBorder)
{
    TexturePage page(nullptr, 0, 4096, 0, TexturePage::kGroup0EvictionMs);
    // 34 x 18 is a 32 x 16 image with one texel of border on each side.
    const PageAllocation a = page.Allocate(1, 34, 18);
    ASSERT_TRUE(a.ok);
    const int32_t margins[4] = {1, 2, 3, 4};
    page.SetSlotRecord(a.slot, a.key, a.rect, margins, 1, 32, 16);
    const TextureSlotRecord& r = page.GetSlot(a.slot);
    // (0 + 1) / 4096 and (0 + 34 - 1) / 4096 - u, worked out by hand.
    EXPECT_EQ(r.u, 0.000244140625f);
    // du is 33/4096 - 1/4096 = 32/4096 and dv is 16/4096, so they span the image without its
    // border. All of these are exact in float, hence the plain equality.
    EXPECT_EQ(r.du, 0.0078125f);
    EXPECT_EQ(r.v, 0.000244140625f);
    EXPECT_EQ(r.dv, 0.00390625f);
    EXPECT_EQ(r.margins[3], 4);
    EXPECT_EQ(r.width, 32);
    EXPECT_EQ(r.height, 16);
}

// The entry is the test's own reference; the page holds another one in its slot. Resetting this
// one leaves the texture with the page alone.
struct Placed {
    int32_t slot;
    TextureHandle entry;
};

// Does the three steps that put a texture on a page: Allocate reserves the rectangle and slot,
// SetSlotRecord describes it, and SlotHandle stores the entry. The slot is used without looking at
// ok, so callers must ask for a new id and a size that fits.
Placed Place(TexturePage& page, int64_t id, int32_t w, int32_t h)
{
    const PageAllocation a = page.Allocate(id, w, h);
    page.SetSlotRecord(a.slot, a.key, a.rect, nullptr, 0, w, h);
    TextureHandle entry = MakeTextureEntry(id);
    page.SlotHandle(a.slot) = entry;
    return {a.slot, entry};
}

TEST_F(TexturePageTest, UnreferencedTexturesGoAfterTheGroupsDelayNeverWhilePinnedOrHeld)
{
    struct Case {
        int32_t group;
        int32_t delayMs;
    };
    for (const Case c : {Case{0, TexturePage::kGroup0EvictionMs}, Case{1, TexturePage::kGroup1EvictionMs}}) {
        SCOPED_TRACE(c.group);
        // Declared before the page, so it is also destroyed after it.
        test::SteppedClock clock;
        TexturePage page(nullptr, 0, 64, c.group, c.delayMs);
        Placed released = Place(page, 1, 8, 8);
        Placed pinned = Place(page, 2, 8, 8);
        Placed held = Place(page, 3, 8, 8);
        // Copied while the texture is still placed, to be compared once its slot has been freed.
        const PageRect releasedRect = page.GetSlot(released.slot).rect;
        released.entry.reset();
        // The pin is set through the handle, so it has to come before the reset. After that, the
        // pinned and the released texture differ only in their pin count, while the third one is
        // still held by the test.
        pinned.entry->pinCount = 1;
        pinned.entry.reset();

        page.EvictUnused();  // notices the released texture
        EXPECT_NE(page.EvictionTime(released.slot), TexturePage::kIdle);
        EXPECT_EQ(page.EvictionTime(pinned.slot), TexturePage::kIdle);
        EXPECT_EQ(page.EvictionTime(held.slot), TexturePage::kIdle);
        // The checks fall one second before and one second after the delay. No handle returned by
        // Find is kept here, because a kept one would count as a reference and stop the eviction.
        test::SteppedClock::AdvanceMs(uint64_t(c.delayMs) - 1000);
        page.EvictUnused();
        EXPECT_NE(page.Find(1), nullptr) << "kept before its delay";
        test::SteppedClock::AdvanceMs(2000);
        page.EvictUnused();
        EXPECT_EQ(page.Find(1), nullptr) << "gone after its delay";
        EXPECT_NE(page.Find(2), nullptr);
        EXPECT_NE(page.Find(3), nullptr);
        EXPECT_EQ(page.IdList().size(), 2u);
        // Two 8 x 8 textures remain, so 4096 - 128 = 3968 texels are free.
        EXPECT_EQ(page.FreeArea(), 64 * 64 - 2 * 64);
        // The freed rectangle stands first and the freed slot is handed out again.
        ASSERT_FALSE(page.FreeRects().empty());
        EXPECT_EQ(page.FreeRects().front(), releasedRect);
        // A request of the same size fits the freed rectangle exactly, and the freed slot lies on
        // top of the slot stack.
        const PageAllocation again = page.Allocate(4, 8, 8);
        EXPECT_EQ(again.rect, releasedRect);
        EXPECT_EQ(again.slot, released.slot);

        // A scheduled eviction is cancelled when a reference comes back.
        page.SlotHandle(again.slot) = MakeTextureEntry(4);
        // The page is the only holder of the new entry, as the temporary handle is gone, so this
        // pass schedules its eviction.
        page.EvictUnused();
        EXPECT_NE(page.EvictionTime(again.slot), TexturePage::kIdle);
        // Taking a handle does not cancel anything by itself; the next EvictUnused sees the
        // reference and sets the time back to idle.
        TextureHandle back = page.Find(4);
        page.EvictUnused();
        EXPECT_EQ(page.EvictionTime(again.slot), TexturePage::kIdle);
        // Twice the delay goes by while the handle is still in scope, so the texture must outlast
        // a deadline that was cancelled.
        test::SteppedClock::AdvanceMs(uint64_t(c.delayMs) * 2);
        page.EvictUnused();
        EXPECT_NE(page.Find(4), nullptr);
    }
}

TEST_F(TexturePageTest, TheEvictAtOnceFlagSkipsTheDelay)
{
    test::SteppedClock clock;
    TexturePage page(nullptr, 0, 64, 0, TexturePage::kGroup0EvictionMs);
    Placed placed = Place(page, 9, 4, 4);
    // The flag lives on the entry and must be set before the test gives up its handle.
    placed.entry->evictAtOnce = 1;
    placed.entry.reset();
    page.EvictUnused();
    // Two passes 1 ms apart stand against the group's normal delay. Only the result after the
    // second is checked, so the test leaves open which of the passes removes the texture.
    test::SteppedClock::AdvanceMs(1);
    page.EvictUnused();
    EXPECT_EQ(page.Find(9), nullptr);
    EXPECT_TRUE(page.IdList().empty());
}

}  // namespace
}  // namespace mrv
