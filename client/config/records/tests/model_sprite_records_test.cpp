// The overhead bar, overhead marker, cursor, effect animation and body kit decoders over the
// record packer's files: every opcode, the defaults, the orders of the fade opcodes, the
// transform lists, the mask index lists, the marker text, and every cut refused.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "client/config/records/BodyKitType.h"
#include "client/config/records/CursorType.h"
#include "client/config/records/EffectAnimType.h"
#include "client/config/records/OverheadBarType.h"
#include "client/config/records/OverheadMarkerType.h"
#include "client/config/records/tests/RecordTestSupport.h"

namespace mrv {
namespace {

template <typename T>
std::unique_ptr<T> Decoded(const std::string& name)
{
    auto record = std::make_unique<T>(nullptr, 3);
    EXPECT_EQ(test::DecodeFixture(*record, name), ArchiveStatus::Ready) << name;
    return record;
}

TEST(OverheadBarRecord, EveryOpcodeAndTheDefaults)
{
    OverheadBarType bar(nullptr, 1);
    ASSERT_EQ(test::DecodeFixture(bar, "bar_full"), ArchiveStatus::Ready);
    EXPECT_EQ(bar.slotPriority, 7);
    EXPECT_EQ(bar.value3, 9);
    EXPECT_EQ(bar.fadeStart, -1);
    EXPECT_EQ(bar.fadeEnd, 300);
    EXPECT_EQ(bar.fillStep, 1);
    EXPECT_EQ(bar.Sprites(), (std::array<int32_t, 6>{200, 201, 202, 203, 204, 40000}));

    OverheadBarType empty(nullptr, 2);
    ASSERT_EQ(test::DecodeFixture(empty, "bar_empty"), ArchiveStatus::Ready);
    EXPECT_EQ(empty.slotPriority, 255);
    EXPECT_EQ(empty.value3, 255);
    EXPECT_EQ(empty.fadeStart, -1);
    EXPECT_EQ(empty.fadeEnd, 70);
    EXPECT_EQ(empty.Sprites(), (std::array<int32_t, 6>{-1, -1, -1, -1, -1, -1}));

    OverheadBarType unknown(nullptr, 4);
    uint64_t at = 0;
    ASSERT_EQ(test::DecodeFixture(unknown, "bar_unknown", &at), ArchiveStatus::Ready);
    EXPECT_EQ(unknown.slotPriority, 3) << "ops 14, 15 and 100 read nothing";
    EXPECT_EQ(at, 6u);
}

TEST(OverheadBarRecord, TheLaterFadeOpcodeWins)
{
    OverheadBarType a(nullptr, 1);
    ASSERT_EQ(test::DecodeFixture(a, "bar_fade_4_11"), ArchiveStatus::Ready);
    EXPECT_EQ(a.fadeStart, 12);
    OverheadBarType b(nullptr, 2);
    ASSERT_EQ(test::DecodeFixture(b, "bar_fade_11_4"), ArchiveStatus::Ready);
    EXPECT_EQ(b.fadeStart, 0);
}

TEST(OverheadMarkerRecord, EveryOpcodeAndTheDefaults)
{
    OverheadMarkerType m(nullptr, 1);
    ASSERT_EQ(test::DecodeFixture(m, "marker_full"), ArchiveStatus::Ready);
    EXPECT_EQ(m.fontId, 40001);
    EXPECT_TRUE(m.colourSet);
    EXPECT_EQ(m.textColour, 0x123456);
    EXPECT_EQ(m.Sprites(), (std::array<int32_t, 4>{230, 231, 232, 233})) << "left, middle, icon, right";
    EXPECT_EQ(m.horizontalDrift, -5);
    EXPECT_EQ(m.textTemplate, "caf\xc3\xa9 %1");
    EXPECT_EQ(m.duration, 120);
    EXPECT_EQ(m.verticalDrift, -7);
    EXPECT_EQ(m.slotPolicy, 1);
    EXPECT_EQ(m.textOffset, -3);
    EXPECT_EQ(m.fadeStart, 40) << "op 11, then 14";
    EXPECT_EQ(m.horizontalOffset, -11);
    EXPECT_EQ(m.verticalOffset, 13);
    EXPECT_EQ(m.valueMultiplier, 3);
    EXPECT_EQ(m.valueDivisor, 2);
    EXPECT_TRUE(m.transformIds.empty());

    OverheadMarkerType d(nullptr, 2);
    ASSERT_EQ(test::DecodeFixture(d, "marker_plain2"), ArchiveStatus::Ready);
    EXPECT_FALSE(d.colourSet);
    EXPECT_EQ(d.fontId, -1);
    EXPECT_EQ(d.textColour, 0xFFFFFF);
    EXPECT_EQ(d.duration, 70);
    EXPECT_EQ(d.Sprites(), (std::array<int32_t, 4>{-1, -1, -1, -1}));
    EXPECT_EQ(d.fadeStart, -1);
    EXPECT_EQ(d.slotPolicy, -1);
    EXPECT_EQ(d.valueMultiplier, 1);
    EXPECT_EQ(d.valueDivisor, 1);
    EXPECT_EQ(d.transformVarId, -1);
    EXPECT_EQ(d.transformVarBitId, -1);

    EXPECT_EQ(Decoded<OverheadMarkerType>("marker_fade_11_14")->fadeStart, 9);
    EXPECT_EQ(Decoded<OverheadMarkerType>("marker_fade_14_11")->fadeStart, 0);
}

TEST(OverheadMarkerRecord, OpEightWithANonZeroByteEmptiesTheTemplate)
{
    OverheadMarkerType m(nullptr, 1);
    uint64_t at = 0;
    ASSERT_EQ(test::DecodeFixture(m, "marker_op8_empty", &at), ArchiveStatus::Ready);
    EXPECT_EQ(m.textTemplate, "");
    EXPECT_EQ(at, test::ReadFixture("marker_op8_empty").size()) << "one byte consumed, then the end";
}

TEST(OverheadMarkerRecord, TransformListsHoldNPlusTwoEntries)
{
    const auto n0 = Decoded<OverheadMarkerType>("marker_op17_n0");
    EXPECT_EQ(n0->transformVarBitId, 1);
    EXPECT_EQ(n0->transformVarId, 3);
    EXPECT_EQ(n0->transformIds, (std::vector<int32_t>{6, -1}));
    const auto op18 = Decoded<OverheadMarkerType>("marker_op18");
    EXPECT_EQ(op18->transformVarBitId, 1);
    EXPECT_EQ(op18->transformVarId, -1);
    EXPECT_EQ(op18->transformIds, (std::vector<int32_t>{6, -1, 7, 5})) << "the default goes last";
}

struct FormatCase {
    const char* text;
    int32_t value;
    int32_t multiplier;
    int32_t divisor;
    const char* expected;
};

TEST(OverheadMarkerRecord, FormatTextReplacesEveryMarker)
{
    const FormatCase cases[] = {
        {"%1", 7, 3, 2, "10"},
        {"%1", -7, 3, 2, "-10"},
        {"a %1 b %1", 5, 1, 1, "a 5 b 5"},
        {"%", 5, 1, 1, "%"},
        {"x", 5, 1, 1, "x"},
        {"", 5, 1, 1, ""},
        {"%2 %1%1", 12, 1, 1, "%2 1212"},
        {"%1", 9, 1, 0, "9"},                         // divisor 0: the product undivided
        {"%1", 65536, 65536, 1, "0"},                 // the product wraps at 32 bits
        {"%1", INT_MAX, 2, 1, "-2"},
        {"%1", INT_MIN, 1, -1, "-2147483648"},         // INT_MIN / -1 stays INT_MIN
        {"%1", 7, 1, -1, "-7"},
        {"%1", -2147483647, 1, 2, "-1073741823"},      // truncation toward zero
    };
    for (const FormatCase& c : cases) {
        OverheadMarkerType m(nullptr, 1);
        m.textTemplate = c.text;
        m.valueMultiplier = c.multiplier;
        m.valueDivisor = c.divisor;
        EXPECT_EQ(m.FormatText(c.value), c.expected) << c.text << " " << c.value << " x " << c.multiplier << " / "
                                                     << c.divisor;
    }
}

TEST(CursorRecord, SpriteAndHotSpot)
{
    const auto full = Decoded<CursorType>("cursor_full");
    EXPECT_EQ(full->spriteId, 40002);
    EXPECT_EQ(full->hotSpotX, 3);
    EXPECT_EQ(full->hotSpotY, 4);
    const auto none = Decoded<CursorType>("cursor_none");
    EXPECT_EQ(none->spriteId, -1) << "the system cursor";
    EXPECT_EQ(none->hotSpotX, 0);
    EXPECT_EQ(none->hotSpotY, 0);
    const auto unknown = Decoded<CursorType>("cursor_unknown");
    EXPECT_EQ(unknown->spriteId, -1);
    const auto hot = Decoded<CursorType>("cursor_hotspot_only");
    EXPECT_EQ(hot->spriteId, -1);
    EXPECT_EQ(hot->hotSpotX, 1);
    EXPECT_EQ(hot->hotSpotY, 2);
}

TEST(EffectAnimRecord, EveryOpcodeAndTheDefaults)
{
    const auto e = Decoded<EffectAnimType>("effect_full");
    EXPECT_EQ(e->modelId, 40003);
    EXPECT_EQ(e->animationId, 12);
    EXPECT_EQ(e->resizeHorizontal, 0.5f);
    EXPECT_EQ(e->resizeVertical, 3.0f);
    EXPECT_FLOAT_EQ(e->rotation, float(90 * 0.017453292));
    EXPECT_EQ(e->lightness, 54);
    EXPECT_TRUE(e->playsOnce);
    EXPECT_EQ(e->recolour.from, (std::vector<uint16_t>{100, 300}));
    EXPECT_EQ(e->recolour.to, (std::vector<uint16_t>{200, 400}));
    EXPECT_EQ(e->retexture.from, (std::vector<uint16_t>{7}));
    EXPECT_EQ(e->retexture.to, (std::vector<uint16_t>{65535}));
    EXPECT_FALSE(e->visibleInSpecialViews);
    EXPECT_EQ(e->groundFitMode, 0);

    const auto d = Decoded<EffectAnimType>("effect_no_model");
    EXPECT_EQ(d->modelId, -1);
    EXPECT_EQ(d->animationId, -1);
    EXPECT_EQ(d->resizeHorizontal, 1.0f);
    EXPECT_EQ(d->resizeVertical, 1.0f);
    EXPECT_EQ(d->rotation, 0.0f);
    EXPECT_EQ(d->lightness, 64);
    EXPECT_TRUE(d->recolour.Empty());
    EXPECT_TRUE(d->retexture.Empty());
    EXPECT_TRUE(d->visibleInSpecialViews);
    EXPECT_TRUE(d->playsOnce);

    uint64_t at = 0;
    EffectAnimType unknown(nullptr, 5);
    ASSERT_EQ(test::DecodeFixture(unknown, "effect_unknown", &at), ArchiveStatus::Ready);
    EXPECT_EQ(at, 6u) << "ops 3 and 11 to 14 read nothing";
}

TEST(EffectAnimRecord, ResizeGroundFitAnimationAndLightness)
{
    const auto yOnly = Decoded<EffectAnimType>("effect_y_only");
    EXPECT_EQ(yOnly->resizeHorizontal, 1.0f);
    EXPECT_EQ(yOnly->resizeVertical, 2.0f);
    const auto unit = Decoded<EffectAnimType>("effect_unit_resize");
    EXPECT_EQ(unit->resizeHorizontal, 1.0f);
    EXPECT_EQ(unit->resizeVertical, 1.0f);

    const auto op9 = Decoded<EffectAnimType>("effect_op9");
    const auto op15 = Decoded<EffectAnimType>("effect_op15");
    EXPECT_EQ(op9->groundFitMode, 3);
    EXPECT_EQ(op9->groundFitParameter, 0x2020);
    EXPECT_EQ(op15->groundFitMode, op9->groundFitMode);
    EXPECT_EQ(op15->groundFitParameter, op9->groundFitParameter);
    const auto op16 = Decoded<EffectAnimType>("effect_op16");
    EXPECT_EQ(op16->groundFitMode, 3);
    EXPECT_EQ(op16->groundFitParameter, -5);

    EXPECT_EQ(Decoded<EffectAnimType>("effect_no_anim")->animationId, -1);
    const auto c0 = Decoded<EffectAnimType>("effect_light_c0");
    EXPECT_EQ(c0->lightness, 0);
    EXPECT_EQ(c0->LightnessFactor(), 0);
    const auto x80 = Decoded<EffectAnimType>("effect_light_80");
    EXPECT_EQ(x80->lightness, -64);
    EXPECT_EQ(x80->LightnessFactor(), 65472);
    EXPECT_EQ(Decoded<EffectAnimType>("effect_no_model")->LightnessFactor(), 64);
}

TEST(BodyKitRecord, EveryOpcodeAndTheDefaults)
{
    const auto k = Decoded<BodyKitType>("kit_full");
    EXPECT_EQ(k->bodySlot, 4);
    EXPECT_EQ(k->bodyModelIds, (std::vector<int32_t>{500, -1, 40004})) << "-1 stays in the list";
    EXPECT_TRUE(k->flag);
    EXPECT_EQ(k->recolour.from, (std::vector<uint16_t>{10}));
    EXPECT_EQ(k->recolour.to, (std::vector<uint16_t>{20}));
    EXPECT_EQ(k->retexture.from, (std::vector<uint16_t>{30}));
    EXPECT_EQ(k->retexture.to, (std::vector<uint16_t>{40}));
    EXPECT_EQ(k->recolourIndices, (std::vector<int32_t>{0, -1, 1, 2}));
    std::vector<int32_t> top(16, -1);
    top.back() = 0;
    EXPECT_EQ(k->retextureIndices, top);
    EXPECT_EQ(k->headModelIds, (std::array<int32_t, 5>{600, -1, -1, -1, 601}));
    EXPECT_FALSE(k->HasNoHead());

    const auto mask0 = Decoded<BodyKitType>("kit_mask0");
    EXPECT_TRUE(mask0->recolourIndices.empty());
    EXPECT_TRUE(mask0->retextureIndices.empty());

    const auto noHead = Decoded<BodyKitType>("kit_no_head");
    EXPECT_TRUE(noHead->HasNoHead());
    EXPECT_EQ(noHead->bodyModelIds, (std::vector<int32_t>{500}));

    const auto empty = Decoded<BodyKitType>("kit_empty");
    EXPECT_EQ(empty->bodySlot, -1);
    EXPECT_TRUE(empty->bodyModelIds.empty());
    EXPECT_TRUE(empty->HasNoHead());
    EXPECT_FALSE(empty->flag);

    uint64_t at = 0;
    BodyKitType unknown(nullptr, 5);
    ASSERT_EQ(test::DecodeFixture(unknown, "kit_unknown", &at), ArchiveStatus::Ready);
    EXPECT_EQ(at, 7u) << "ops 4, 5, 59 and 65 read nothing";
    EXPECT_TRUE(unknown.bodyModelIds.empty());
}

TEST(BodyKitRecord, MaskIndexLists)
{
    EXPECT_TRUE(IndexListOfMask(0).empty());
    EXPECT_EQ(IndexListOfMask(1), (std::vector<int32_t>{0}));
    EXPECT_EQ(IndexListOfMask(0xD), (std::vector<int32_t>{0, -1, 1, 2}));
    EXPECT_EQ(IndexListOfMask(0xFFFF).size(), 16u);
    EXPECT_EQ(IndexListOfMask(0xFFFF).back(), 15);
}

const std::vector<std::string> kBars = {"bar_full", "bar_fade_4_11", "bar_fade_11_4", "bar_sprites", "bar_unknown"};
const std::vector<std::string> kMarkers = {"marker_full",       "marker_op8_empty", "marker_fade_11_14",
                                           "marker_op17_n0",    "marker_op18",      "marker_op17_var",
                                           "marker_op17_none",  "marker_plain",     "marker_to_missing"};
const std::vector<std::string> kCursors = {"cursor_full", "cursor_unknown", "cursor_offset", "cursor_hotspot_only"};
const std::vector<std::string> kEffects = {"effect_full", "effect_op15", "effect_op16", "effect_light_80",
                                           "effect_unknown"};
const std::vector<std::string> kKits = {"kit_full", "kit_mask0", "kit_no_head", "kit_unknown"};

TEST(ModelSpriteRecordTruncation, EveryCutOfEveryFileIsRefused)
{
    test::EveryCutIsRefused<OverheadBarType>(kBars);
    test::EveryCutIsRefused<OverheadMarkerType>(kMarkers);
    test::EveryCutIsRefused<CursorType>(kCursors);
    test::EveryCutIsRefused<EffectAnimType>(kEffects);
    test::EveryCutIsRefused<BodyKitType>(kKits);
}

}  // namespace
}  // namespace mrv
