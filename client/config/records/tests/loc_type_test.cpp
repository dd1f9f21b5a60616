// The loc decoder over the record packer's loc files: constructor defaults, the opcode cases,
// the option flag and gate of the list, the post-decode fix-ups and the animation pick.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/config/records/tests/LocListTestSupport.h"
#include "client/config/records/tests/RecordTestSupport.h"
#include "core/random/RandomSource.h"

namespace mrv {
namespace {

// Copies into a standard vector so that a whole list can be compared in one expectation and
// printed when it differs.
std::vector<int32_t> Ints(const Array<int32_t>& a) { return std::vector<int32_t>(a.begin(), a.end()); }
// Ids and weights are split into two lists in the same order, so index i in both belongs to the
// same animation.
std::vector<int32_t> Ids(const Array<LocAnimation>& a)
{
    std::vector<int32_t> out;
    for (const LocAnimation& x : a) out.push_back(x.id);
    return out;
}
std::vector<int32_t> Weights(const Array<LocAnimation>& a)
{
    std::vector<int32_t> out;
    for (const LocAnimation& x : a) out.push_back(x.weight);
    return out;
}

// Each decode gets a list of its own, because the option flag belongs to the list and not to the
// record. The record id is 0 whichever fixture is decoded.
class LocTypeTest : public test::LocListTest {
protected:
    // The fixture decoded and post-decoded in a list with the given option flag.
    std::unique_ptr<LocType> Decode(const std::string& name, bool optionFlag = true)
    {
        lists.push_back(List(CachingMode::Cache, optionFlag));
        auto record = std::make_unique<LocType>(lists.back().get(), 0);
        // A fatal assertion cannot be used in a function that returns a value, so a failed decode
        // is reported and the record is still handed back.
        EXPECT_EQ(test::DecodeFixture(*record, name), ArchiveStatus::Ready) << name;
        return record;
    }

    // Records are built with a raw pointer to their list, so the lists are kept here until the
    // test ends.
    std::vector<std::unique_ptr<LocTypeList>> lists;
};

TEST_F(LocTypeTest, TheEmptyFileKeepsTheDefaultsAndPostDecodeSettlesTheRest)
{
    auto loc = Decode("loc_00");
    EXPECT_EQ(loc->sizeX, 1);
    EXPECT_EQ(loc->sizeZ, 1);
    EXPECT_EQ(loc->value27, 2);
    EXPECT_TRUE(loc->flag18);
    for (float s : loc->scale) EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(loc->lightnessFactor, 64);
    EXPECT_EQ(loc->shapeOffset, 64);
    EXPECT_EQ(loc->value202, 9);
    EXPECT_EQ(loc->byte196, 5);
    EXPECT_EQ(loc->interactive, 0);
    EXPECT_FALSE(loc->flag188) << "value 186 is 1";
    EXPECT_EQ(loc->value75, 1) << "value 27 is not 0";
    // Examine-only comes out true because option 5 has a text while options 0 to 4 are empty.
    EXPECT_TRUE(loc->examineOnly);
    EXPECT_EQ(loc->options[5].View(), "Examine");
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(loc->options[size_t(i)].Empty());
    EXPECT_FALSE(loc->sound) << "no sound opcode, no settings";
    EXPECT_FALSE(loc->bounds);
    EXPECT_EQ(loc->transformVar, -1);
    EXPECT_EQ(loc->mapElementId, -1);
    EXPECT_EQ(loc->PickAnimation(), -1);
}

TEST_F(LocTypeTest, ExamineIsTakenFromTheListLanguage)
{
    const char* expected[] = {"Examine", "Untersuchen", "Examiner", "Examinar", "", "", "Examinar"};
    auto list = List(CachingMode::Cache);
    for (int32_t lang = 0; lang < 7; ++lang) {
        // One list serves all passes, and the language is changed before each construction. The
        // text is checked before decoding, so it is the constructor that fills option 5, reading
        // the language at that moment and not when the list was made.
        language = lang;
        LocType loc(list.get(), 1);
        EXPECT_EQ(loc.options[5].View(), expected[lang]) << lang;
        EXPECT_EQ(test::DecodeFixture(loc, "loc_00"), ArchiveStatus::Ready);
        EXPECT_EQ(loc.examineOnly, lang != 4 && lang != 5) << "an empty option 5 leaves examine-only clear";
    }
    language = 9;
    EXPECT_EQ(LocType(list.get(), 1).options[5].View(), "Examine") << "outside the table: English";
}

// The check is a std::function so that lambdas, each of its own type, fit in one vector. A fatal
// assertion inside a check leaves only that lambda, and the remaining cases still run.
struct OpcodeCase {
    const char* fixture;
    std::function<void(const LocType&)> check;
};

TEST_F(LocTypeTest, OpcodeCases)
{
    const std::vector<OpcodeCase> cases = {
        {"loc_op24_none", [](const LocType& l) {
             EXPECT_EQ(Ids(l.animations), (std::vector<int32_t>{5, 6}));
             // Weights are stored as shares of 65535, rounded down: one part in four is 16383
             // (from 16383.75) and three parts are 49151 (from 49151.25). Rounding makes the sum
             // 65534, not 65535.
             EXPECT_EQ(Weights(l.animations), (std::vector<int32_t>{16383, 49151}));
         }},
        {"loc_op24_after_106", [](const LocType& l) {
             EXPECT_EQ(Ids(l.animations), (std::vector<int32_t>{99, 11, 40000}));
             // Shares of a quarter, a quarter and a half: 32767.5 is cut to 32767.
             EXPECT_EQ(Weights(l.animations), (std::vector<int32_t>{16383, 16383, 32767}));
         }},
        {"loc_op24_single", [](const LocType& l) {
             EXPECT_EQ(Ids(l.animations), (std::vector<int32_t>{1234}));
             // A lone animation keeps its weight of 100 and is not scaled to 65535.
             EXPECT_EQ(Weights(l.animations), (std::vector<int32_t>{100}));
         }},
        {"loc_op106_weights", [](const LocType& l) {
             EXPECT_EQ(Weights(l.animations), (std::vector<int32_t>{16383, 49151}));
         }},
        {"loc_op106_zero", [](const LocType& l) {
             EXPECT_EQ(Ids(l.animations), (std::vector<int32_t>{5, 6}));
             // Weights that add up to 0 stay 0, as there is no total to take shares of.
             EXPECT_EQ(Weights(l.animations), (std::vector<int32_t>{0, 0}));
         }},
        {"loc_op44_zero", [](const LocType& l) { EXPECT_TRUE(l.recolourSlots.Empty()); }},
        {"loc_op44_top", [](const LocType& l) {
             // The slot list reaches up to the highest set bit. With only bit 15 set there are
             // fifteen unused places before the first slot, number 0.
             std::vector<int32_t> expected(15, -1);
             expected.push_back(0);
             EXPECT_EQ(Ints(l.recolourSlots), expected);
         }},
        {"loc_op44_1101", [](const LocType& l) {
             // The bits 1101 are read from the right: bit 0 gets slot 0, bit 1 is clear and gets
             // -1, bits 2 and 3 get slots 1 and 2. Slots count the set bits, while the index is
             // the bit position.
             EXPECT_EQ(Ints(l.recolourSlots), (std::vector<int32_t>{0, -1, 1, 2}));
             EXPECT_TRUE(l.retextureSlots.Empty());
         }},
        {"loc_op45_1101", [](const LocType& l) {
             EXPECT_EQ(Ints(l.retextureSlots), (std::vector<int32_t>{0, -1, 1, 2}));
             EXPECT_TRUE(l.recolourSlots.Empty());
         }},
        {"loc_op77", [](const LocType& l) {
             EXPECT_EQ(Ints(l.transformIds), (std::vector<int32_t>{5, -1}));
             // One selector is set and the other stays -1: here the var bit is 2, and in the next
             // case the var is 300.
             EXPECT_EQ(l.transformVarBit, 2);
             EXPECT_EQ(l.transformVar, -1);
         }},
        {"loc_op92", [](const LocType& l) {
             EXPECT_EQ(Ints(l.transformIds), (std::vector<int32_t>{5, 7}));
             EXPECT_EQ(l.transformVarBit, -1);
             EXPECT_EQ(l.transformVar, 300);
         }},
        {"loc_op92_three", [](const LocType& l) {
             // A -1 inside the list keeps its place, so the ids after it do not shift.
             EXPECT_EQ(Ints(l.transformIds), (std::vector<int32_t>{5, 6, -1, 7}));
         }},
        {"loc_op71", [](const LocType& l) {
             EXPECT_EQ(l.offset[1], -64.0f);
             EXPECT_EQ(l.offset[0], 0.0f);
         }},
        {"loc_op65", [](const LocType& l) {
             EXPECT_EQ(l.scale[0], 0.5f);
             EXPECT_EQ(l.scale[1], 1.0f);
         }},
        {"loc_op201", [](const LocType& l) {
             ASSERT_TRUE(l.bounds);
             EXPECT_EQ(l.bounds->min[0], 0.0f);
             EXPECT_EQ(l.bounds->min[1], -32.0f);
             EXPECT_EQ(l.bounds->min[2], 0.0f);
             EXPECT_EQ(l.bounds->max[0], 16.0f);
             EXPECT_EQ(l.bounds->max[1], 0.0f);
             EXPECT_EQ(l.bounds->max[2], 48.0f);
             // Only x, y and z are filled from the record. The fourth component keeps its starting
             // values, a minimum of 0 above a maximum of -1, so a loop over all four would see an
             // empty range.
             EXPECT_EQ(l.bounds->min[3], 0.0f) << "w of an empty box";
             EXPECT_EQ(l.bounds->max[3], -1.0f);
         }},
        {"loc_shape10", [](const LocType& l) {
             EXPECT_EQ(l.interactive, 1) << "one shape 10 and no options";
             // The full record ends with the same flag although its interactive value is 0,
             // because its value 186 is 0.
             EXPECT_TRUE(l.flag188);
         }},
        {"loc_two_shapes", [](const LocType& l) { EXPECT_EQ(l.interactive, 0); }},
        {"loc_models", [](const LocType& l) {
             // Shapes and model lists run in parallel by index, and the count is asserted before
             // anything is indexed. An entry may have an empty model list, as entry 3 has.
             ASSERT_EQ(l.shapes.Count(), 5u);
             EXPECT_EQ(l.shapes[2], 8);
             EXPECT_EQ(Ints(l.shapeModels[0]), (std::vector<int32_t>{300, 301}));
             EXPECT_TRUE(l.shapeModels[3].Empty());
             EXPECT_EQ(Ints(l.shapeModels[4]), (std::vector<int32_t>{-1}));
         }},
    };
    for (const OpcodeCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        auto loc = Decode(c.fixture);
        c.check(*loc);
    }
}

TEST_F(LocTypeTest, EveryFieldOfTheFullRecord)
{
    auto l = Decode("loc_full");
    // The second escape ends at the n because that is not a hex digit. A letter from a to f in its
    // place would be read as part of the escape.
    EXPECT_EQ(l->name.View(), "Gr\xc3\xbcn door") << "Windows-1252 held as UTF-8";
    EXPECT_EQ(l->sizeX, 3);
    EXPECT_EQ(l->sizeZ, 2);
    EXPECT_EQ(l->shapeOffset, 20);
    EXPECT_EQ(l->lightnessFactor, 54);
    EXPECT_EQ(l->value39, -15);
    ASSERT_EQ(l->recolourFind.Count(), 2u);
    EXPECT_EQ(l->recolourFind[1], 101);
    EXPECT_EQ(l->recolourReplace[1], 201);
    ASSERT_EQ(l->retextureReplace.Count(), 1u);
    EXPECT_EQ(l->retextureReplace[0], 8);
    ASSERT_EQ(l->byteList42.Count(), 3u);
    EXPECT_EQ(l->byteList42[2], 7);
    EXPECT_TRUE(l->flag62);
    EXPECT_EQ(l->scale[1], 2.0f);
    EXPECT_EQ(l->scale[2], 0.5f);
    EXPECT_TRUE(l->flag69);
    EXPECT_EQ(l->offset[0], -20.0f);
    EXPECT_EQ(l->offset[2], 12.0f);
    EXPECT_TRUE(l->flag73);
    // A decoded 0 must be told apart from a value the file never gave: the empty file ends with 1
    // here, while this 0 survives post-decode. The interactive field below follows the same rule.
    EXPECT_EQ(l->value75, 0) << "decoded, not settled";
    EXPECT_EQ(l->contourMode, 3) << "162 came last";
    EXPECT_EQ(l->contourParameter, -70000);
    EXPECT_TRUE(l->flag82);
    EXPECT_FALSE(l->flag88);
    EXPECT_FALSE(l->flag89);
    EXPECT_TRUE(l->mapSpriteRotates);
    EXPECT_TRUE(l->flag98);
    EXPECT_EQ(l->mapSpriteRotationOffset, 2);
    EXPECT_EQ(l->mapSpriteId, 65535) << "no -1 mapping";
    EXPECT_TRUE(l->flag105);
    EXPECT_EQ(l->mapElementId, 12);
    EXPECT_EQ(Ints(l->idList160), (std::vector<int32_t>{33}));
    EXPECT_EQ(l->colourBlend[0], 1);
    EXPECT_EQ(l->colourBlend[3], 4);
    EXPECT_EQ(l->offset2[0], -7.0f);
    EXPECT_EQ(l->offset2[1], 8.0f);
    EXPECT_EQ(l->offset2[2], 9.0f);
    EXPECT_EQ(l->value167, 4000);
    EXPECT_EQ(l->value186, 0);
    EXPECT_TRUE(l->flag188) << "value 186 is 0";
    EXPECT_EQ(l->interactive, 0) << "decoded 0 stays";
    EXPECT_TRUE(l->flag189);
    // Places 0 and 3 were given values and the others hold -1, so a position keeps its meaning
    // when its neighbours are absent.
    EXPECT_EQ(Ints(l->values190), (std::vector<int32_t>{11, -1, -1, 14, -1, -1}));
    EXPECT_EQ(l->byte196, 7);
    EXPECT_EQ(l->byte197, 8);
    EXPECT_TRUE(l->flag198);
    EXPECT_FALSE(l->flag199);
    EXPECT_TRUE(l->flag200);
    EXPECT_EQ(l->value202, 1);
    EXPECT_FALSE(l->AcceptsShape(0)) << "flag 199 is clear";
    ASSERT_TRUE(l->Params());
    ASSERT_NE(l->Params()->Find(0x21), nullptr);
    // The settings object exists only when a sound opcode was read, so it is asserted before it is
    // dereferenced.
    ASSERT_TRUE(l->sound);
    const LocSoundSettings& s = *l->sound;
    EXPECT_EQ(s.soundId, 500);
    EXPECT_EQ(s.radius, 6) << "79 came after 78";
    EXPECT_EQ(s.intervalMin, 10);
    EXPECT_EQ(s.intervalMax, 20);
    EXPECT_EQ(Ints(s.soundList), (std::vector<int32_t>{501, 502}));
    EXPECT_EQ(s.volume, 128);
    EXPECT_EQ(s.rateMin, 200);
    EXPECT_EQ(s.rateMax, 300);
    EXPECT_EQ(s.secondDistance, 9);
    EXPECT_TRUE(s.flag179);
    EXPECT_EQ(s.byte250, 3);
    EXPECT_TRUE(s.flag251);
    EXPECT_EQ(s.curveA[0], 1000.0f);
    EXPECT_EQ(s.curveA[1], 2000.0f);
    EXPECT_EQ(s.curveA[2], 500 * 0.001f);
    EXPECT_EQ(s.byte253, 4);
    EXPECT_FALSE(s.flag254);
    // Written as a product because the comparison is exact: 30 * 0.001f is one float step above
    // 0.03f, so the shorter literal would fail.
    EXPECT_EQ(s.curveB[2], 30 * 0.001f);
}

// Each fixture is decoded twice, with the list's flag set and clear, so any difference in the
// result comes from the flag alone.
TEST_F(LocTypeTest, TheListOptionFlagDecidesOptionsOfOpcodes150And91)
{
    auto set = Decode("loc_option_flag", true);
    EXPECT_EQ(set->options[0].View(), "Push");
    EXPECT_EQ(set->interactive, 1);
    auto clear = Decode("loc_option_flag", false);
    EXPECT_TRUE(clear->options[0].Empty()) << "150 empties what 30 set";
    EXPECT_EQ(clear->interactive, 0);
    EXPECT_TRUE(clear->examineOnly);

    auto gateSet = Decode("loc_option_gate", true);
    EXPECT_EQ(gateSet->options[1].View(), "Climb");
    EXPECT_EQ(gateSet->options[5].View(), "Examine");
    EXPECT_EQ(Ints(gateSet->idList160), (std::vector<int32_t>{7, 8}));
    EXPECT_FALSE(gateSet->examineOnly);
    auto gateClear = Decode("loc_option_gate", false);
    for (const auto& option : gateClear->options) EXPECT_TRUE(option.Empty());
    EXPECT_TRUE(gateClear->idList160.Empty());
    EXPECT_FALSE(gateClear->examineOnly) << "option 5 is empty: examine-only keeps false";
    // The time of removal matters. Here the options go after interactive is settled, so it stays
    // 1; in the first fixture option 0 is already empty by then, and interactive ends as 0.
    EXPECT_EQ(gateClear->interactive, 1) << "decided before the options were dropped";
}

// The smallest 31-bit draw whose roll floor(x * 65535 / 2^31) reaches r.
uint32_t DrawFor(uint64_t r) { return uint32_t((r * (uint64_t(1) << 31) + 65534) / 65535); }

TEST_F(LocTypeTest, PickAnimationWalksTheNormalisedWeights)
{
    auto loc = Decode("loc_op106_weights");
    struct Draw {
        uint32_t x;
        int32_t id;
    };
    // The pick is the first animation whose running weight total is at least the roll. With totals
    // 16383 and 65534, a roll of 16383 still gives 5 and 16384 gives 6. DrawFor(16384) - 1 is the
    // largest draw that still rolls 16383, so the two draws around that step pin the boundary
    // exactly.
    const Draw draws[] = {{0, 5},
                          {DrawFor(16383), 5},
                          {DrawFor(16384) - 1, 5},
                          {DrawFor(16384), 6},
                          {DrawFor(65534), 6},
                          {0x7FFFFFFFu, 6},
                          {0xFFFFFFFFu, 6}};
    // The last two draws differ only in the top bit and must agree. 0x7FFFFFFF rolls 65534, which
    // the second total just covers; with the top bit counted, 0xFFFFFFFF would roll 131069 and
    // match nothing.
    for (const Draw& d : draws) EXPECT_EQ(loc->PickAnimation(d.x), d.id) << d.x;
    // The call without an argument draws its own number, so the random source has to exist first.
    // Either id is then a valid result.
    ASSERT_NE(RandomFile::EnsureCreated(), nullptr);
    const int32_t drawn = loc->PickAnimation();
    EXPECT_TRUE(drawn == 5 || drawn == 6);

    auto single = Decode("loc_op24_single");
    // The roll of 40000 is far above the stored weight of 100, so a lone animation is returned
    // without comparing the two.
    EXPECT_EQ(single->PickAnimation(DrawFor(40000)), 1234);
    auto none = Decode("loc_00");
    EXPECT_EQ(none->PickAnimation(123), -1);
    auto zero = Decode("loc_op106_zero");
    EXPECT_EQ(zero->PickAnimation(0), 5) << "a roll of 0 takes the first weight of 0";
    // With both totals at 0, a roll of 1 passes the end of the list, and -1 is returned. Callers
    // must therefore expect -1 even when the record has animations.
    EXPECT_EQ(zero->PickAnimation(DrawFor(1)), -1) << "no weight reaches the roll";
}

TEST_F(LocTypeTest, AcceptsShape)
{
    auto plain = Decode("loc_00");
    auto full = Decode("loc_full");
    auto gated = Decode("loc_op24_single");
    // Cleared by hand, so that this record differs from the plain one in the flag under test.
    gated->flag88 = false;
    struct Case {
        const LocType* loc;
        uint8_t shape;
        bool accepted;
    };
    // A clear flag88 turns away shape 22 but not 21, while a clear flag199, as in the full record,
    // turns away 10 and 22 alike. The table holds raw pointers, so the three records must outlive
    // it.
    const Case cases[] = {{plain.get(), 22, true}, {plain.get(), 0, true},  {gated.get(), 22, false},
                          {gated.get(), 21, true}, {full.get(), 10, false}, {full.get(), 22, false}};
    for (const Case& c : cases) EXPECT_EQ(c.loc->AcceptsShape(c.shape), c.accepted) << int(c.shape);
}

}  // namespace
}  // namespace mrv
