// Sprite references (texture keys, requests) and the scroll bar's geometry and input.
#include <gtest/gtest.h>

#include "client/renderer/materials/TextureManager.h"
#include "client/ui/components/ComponentData.h"
#include "client/ui/components/ScrollBar.h"
#include "client/ui/components/SpriteRef.h"

namespace mrv {
namespace {

// Empty overrides let the tests create a GraphicData on the stack; it is only handed to ComputeKey
// and Request as the owner of a sprite, so neither body has work to do.
class ShownGraphic : public GraphicData {
public:
    ShownGraphic() : GraphicData(nullptr, 0) {}
    void HandleInput(ComponentInput&, int32_t, int32_t) override {}
    void Draw(ComponentDrawArgs&) override {}
};

TEST(SpriteRef, MissingSpriteAsksNothing)
{
    TextureManager textures;
    // A fresh reference names no sprite, so Request reports Missing and leaves no key, no entry
    // and nothing pending in the manager.
    SpriteRef sprite;
    EXPECT_EQ(sprite.Request(textures, nullptr), ArchiveStatus::Missing);
    EXPECT_EQ(sprite.key, SpriteRef::kNoKey);
    EXPECT_EQ(sprite.texture, nullptr);
    EXPECT_TRUE(textures.Pending().empty());
    // A sprite that is asked for leaves its entry with the manager.
    sprite.SetSprite(5);
    EXPECT_EQ(sprite.Request(textures, nullptr), ArchiveStatus::Pending);
    EXPECT_EQ(textures.Pending().size(), 1u);
}

TEST(SpriteRef, KeyCombinesTheOptions)
{
    // The two owners differ only in the object id, and that alone adds 0x20000 to the key.
    ShownGraphic showing;
    showing.SetObjectId(4151);
    ShownGraphic plain;
    SpriteRef sprite;
    sprite.SetSprite(1234);
    sprite.outline = 1;
    EXPECT_EQ(sprite.ComputeKey(&showing), 0xA04D2);  // 1234 | 0x20000 | 0x80000
    EXPECT_EQ(sprite.ComputeKey(&plain), 1234 | 0x80000);
    sprite.flags |= SpriteRef::kKeyFlag;
    sprite.shadowColour = 0x010203;
    // The shadow colour starts at bit 21, above the option bits 17 to 19; bit 17 stays clear
    // without an owner. The cast to int64_t must come before the shift, since 0x010203 moved up by
    // 21 needs 38 bits.
    EXPECT_EQ(sprite.ComputeKey(nullptr), 1234 | 0x40000 | 0x80000 | (int64_t(0x010203) << 21));
    sprite.SetSprite(-2);  // sign-extended: every high bit set
    // Only bit 0 of -2 is clear, so the option bits OR-ed on top change nothing and the key equals
    // the id.
    EXPECT_EQ(sprite.ComputeKey(nullptr), -2);

    // A request keeps the key and the manager's entry until the sprite changes.
    TextureManager textures;
    SpriteRef pending;
    pending.SetSprite(77);
    EXPECT_EQ(pending.Request(textures, &plain), ArchiveStatus::Pending);
    EXPECT_EQ(pending.key, 77);
    ASSERT_NE(pending.texture, nullptr);
    EXPECT_EQ(pending.texture->id, 77);
    // A plain pointer is enough for the comparison, because pending.texture keeps the entry alive.
    // The second request must find this same entry, not make another.
    const TextureEntry* held = pending.texture.get();
    EXPECT_EQ(pending.Request(textures, &plain), ArchiveStatus::Pending);
    EXPECT_EQ(pending.texture.get(), held);
    // Changing the id has to reset the key at once; a key still standing at 77 would let the next
    // request keep the old entry.
    pending.SetSprite(78);
    EXPECT_EQ(pending.key, SpriteRef::kNoKey);
    pending.Request(textures, &plain);
    EXPECT_EQ(pending.texture->id, 78);
}

// Gives a bar that can be shown and used. With arrows of 10 at both ends, a 100-pixel bar has a
// track of 100 - 2 * 10 = 80, the figure behind most numbers below.
void Enable(ScrollBar& bar)
{
    bar.Set(ScrollBar::kEnabled, true);
    bar.thickness = 16;
    bar.arrowLength = 10;
}

// The call in which the button goes down: event and pointer share one point, and the event is what
// starts a capture.
ComponentInput Press(int32_t x, int32_t y)
{
    ComponentInput in;
    in.hasEvent = true;
    in.eventKind = ComponentInput::kPress;
    in.eventX = in.pointerX = x;
    in.eventY = in.pointerY = y;
    in.buttonDown = true;
    return in;
}

// A later call with the button still down. It carries no event, so the bar can only continue what
// an earlier press began.
ComponentInput Hold(int32_t x, int32_t y)
{
    ComponentInput in;
    in.pointerX = x;
    in.pointerY = y;
    in.buttonDown = true;
    return in;
}

TEST(ScrollBar, Geometry)
{
    ScrollBar bar;
    Enable(bar);
    // The arguments are width, height, scroll position, content length and whether the measure is
    // for drawing. The thumb is 100 / 400 * 80 = 20 long and starts at 10 + 150 / 400 * 80 = 40.
    ScrollBar::Geometry g = bar.Measure(16, 100, 150, 400, false);
    EXPECT_TRUE(g.vertical);
    EXPECT_EQ(g.trackLength, 80);
    EXPECT_EQ(g.thumbLength, 20);
    EXPECT_EQ(g.thumbStart, 40);
    // Content shorter than the bar: the whole track.
    g = bar.Measure(16, 100, 0, 50, false);
    EXPECT_EQ(g.thumbLength, 80);
    // Horizontal, with the thumb's left border; drawing adds the thumb borders along the bar.
    bar.thumb.borderLeft = 2;
    bar.thumb.borderTop = 3;
    bar.thumb.borderBottom = 1;
    // The left border lengthens the track from 80 to 82 and pulls the thumb back by the same 2
    // pixels: 150 / 400 * 82 = 30.75, cut to 30, gives a start of 38. The top and bottom borders
    // lie across this bar and do not count.
    g = bar.Measure(100, 16, 150, 400, false);
    EXPECT_FALSE(g.vertical);
    EXPECT_EQ(g.trackLength, 82);
    EXPECT_EQ(g.thumbLength, 20);  // trunc(0.25 * 82)
    EXPECT_EQ(g.thumbStart, 10 + 30 - 2);
    EXPECT_EQ(bar.Measure(16, 100, 150, 400, true).trackLength, 84);
}

TEST(ScrollBar, HeldBackArrowRepeats)
{
    ScrollBar bar;
    Enable(bar);
    const ScrollBarRect none{0, 0, 0, 0};
    // Pixel 5 is inside the 10-pixel back arrow, so the press itself scrolls one step of 10,
    // before any repeat.
    auto r = bar.HandleInput(Press(5, 5), 0, 0, 16, 100, none, 100, 400, 10);
    EXPECT_EQ(r.position, 90);
    EXPECT_TRUE(r.handled);
    EXPECT_EQ(bar.dragMode, ScrollBar::kBackArrow);
    EXPECT_EQ(bar.visual, ScrollBar::kPressed);
    int32_t position = r.position;
    std::vector<int> steps;
    for (int call = 1; call <= 40; ++call) {
        const int32_t before = position;
        position = bar.HandleInput(Hold(5, 5), 0, 0, 16, 100, none, position, 400, 10).position;
        if (position != before) steps.push_back(call);
    }
    // The first repeat waits 20 held calls and the next ones come 5 calls apart. Five steps of 10
    // take the position from 90 to 40.
    const std::vector<int> expected = {20, 25, 30, 35, 40};
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(position, 40);

    // Never below 0.
    ScrollBar low;
    Enable(low);
    position = low.HandleInput(Press(5, 5), 0, 0, 16, 100, none, 15, 400, 10).position;
    EXPECT_EQ(position, 5);
    // The 20th held call would go from 5 to -5 and is stopped at 0; the repeats at 25 and 30 must
    // leave it there.
    for (int call = 0; call < 30; ++call) {
        position = low.HandleInput(Hold(5, 5), 0, 0, 16, 100, none, position, 400, 10).position;
    }
    EXPECT_EQ(position, 0);

    // Releasing inside ends the capture.
    ComponentInput up = Hold(5, 5);
    up.buttonDown = false;
    EXPECT_TRUE(low.HandleInput(up, 0, 0, 16, 100, none, position, 400, 10).handled);
    EXPECT_FALSE(low.Has(ScrollBar::kCaptured));
}

TEST(ScrollBar, TrackPressJumpsToThePointer)
{
    // 40 rows of 10 pixels on a 100-pixel bar: thumb 20 long at 10..30.
    const int32_t rowHeight = 10, content = 40 * rowHeight;
    const ScrollBarRect capture{0, 0, 16, 100};
    struct Case {
        int32_t along, expected;
    };
    // trunc((along - 10) / 80 * 400) - 5, clamped to 0..300.
    for (const Case& c : {Case{50, 195}, Case{85, 300}, Case{31, 100}}) {
        ScrollBar bar;
    Enable(bar);
        auto r = bar.HandleInput(Press(4, c.along), 0, 0, 16, 100, capture, 0, content, rowHeight);
        // The press only captures the track. The position moves on the next held call.
        EXPECT_EQ(r.position, 0);
        EXPECT_EQ(bar.dragMode, ScrollBar::kTrack);
        r = bar.HandleInput(Hold(4, c.along), 0, 0, 16, 100, capture, r.position, content, rowHeight);
        // Along 50 gives 40 / 80 * 400 - 5 = 195. Along 85 gives 370, capped at 400 - 100 = 300.
        // Along 31 is just past the thumb's end and gives 105 - 5 = 100.
        EXPECT_EQ(r.position, c.expected) << c.along;
    }

    // A thumb drag moves by the pointer's movement scaled to the content.
    ScrollBar bar;
    Enable(bar);
    auto r = bar.HandleInput(Press(4, 20), 0, 0, 16, 100, capture, 0, content, rowHeight);
    EXPECT_EQ(bar.dragMode, ScrollBar::kThumb);
    // The thumb starts at 10 and is pressed at 20, so the grab is 10 pixels into it.
    EXPECT_EQ(bar.grabOffset, 10);
    r = bar.HandleInput(Hold(4, 40), 0, 0, 16, 100, capture, r.position, content, rowHeight);
    EXPECT_EQ(r.position, 100);  // 0 + trunc((40 - 20) / 80 * 400)
}

TEST(ScrollBar, AutoHiddenBarNeitherShowsNorReacts)
{
    ScrollBar bar;
    Enable(bar);
    bar.Set(ScrollBar::kAutoHide, true);
    EXPECT_FALSE(bar.IsShown(100, 50));
    const auto r = bar.HandleInput(Press(5, 5), 0, 0, 16, 100, {}, 0, 50, 10);
    EXPECT_EQ(r.position, 0);
    EXPECT_FALSE(r.handled);
    EXPECT_FALSE(bar.Has(ScrollBar::kCaptured));
    EXPECT_EQ(bar.dragMode, ScrollBar::kNone);
    EXPECT_TRUE(bar.IsShown(100, 150));
    ScrollBar off;
    // Without kEnabled a bar stays hidden even when the content is longer than the bar.
    EXPECT_FALSE(off.IsShown(100, 150));
    EXPECT_FALSE(off.HandleInput(Press(5, 5), 0, 0, 16, 100, {}, 0, 500, 10).handled);
}

TEST(ScrollBar, EmptyTrackOrContentKeepsThePosition)
{
    // A 15-pixel bar has a track of -5; content 0 has nothing to scroll.
    ScrollBar bar;
    Enable(bar);
    ScrollBar::Geometry g = bar.Measure(16, 15, 3, 400, false);
    EXPECT_FALSE(g.hasThumb);
    EXPECT_EQ(g.thumbStart, 10);
    g = bar.Measure(16, 100, 3, 0, false);
    EXPECT_FALSE(g.hasThumb);

    ScrollBar track;
    Enable(track);
    // Capture and drag mode are set by hand so that a held call reaches the drag code without a
    // press. With content 0 the jump formula would give 0 - 5, so getting 7 back proves that the
    // position was left alone.
    track.Set(ScrollBar::kCaptured, true);
    track.dragMode = ScrollBar::kTrack;
    const ScrollBarRect capture{0, 0, 16, 100};
    EXPECT_EQ(track.HandleInput(Hold(4, 50), 0, 0, 16, 100, capture, 7, 0, 10).position, 7);
    track.dragMode = ScrollBar::kThumb;
    EXPECT_EQ(track.HandleInput(Hold(4, 50), 0, 0, 16, 100, capture, 7, 0, 10).position, 7);
}

}  // namespace
}  // namespace mrv
