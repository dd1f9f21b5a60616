// The object decoder over the record packer's object files: constructor defaults with the
// list's default texts, the opcode cases and the post-decode fix-up; and the object list's
// texts in the seven languages.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/config/records/ObjType.h"
#include "client/config/records/tests/NpcObjTestSupport.h"
#include "client/values/ValueKind.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

using test::Ground;
using test::Ints;
using test::Inventory;
using test::Texts;

// The value kinds are created once before the first test of the suite and destroyed after the
// last, so the tests share them and must not tear them down themselves.
class ObjTypeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CreateValueKinds(); }
    static void TearDownTestSuite() { DestroyValueKinds(); }

    // Each call builds a fresh list, so a change to `bare` only has to come before the call. The
    // list is stored before the record takes its raw pointer, which keeps that pointer valid after
    // the call returns. The status check is an EXPECT, so after a failed decode the record still
    // comes back and the caller's own checks run on it too.
    std::unique_ptr<ObjType> Decode(const std::string& name)
    {
        lists.push_back(bare.Objects());
        auto record = std::make_unique<ObjType>(lists.back().get(), 3);
        EXPECT_EQ(test::DecodeFixture(*record, name), ArchiveStatus::Ready) << name;
        return record;
    }

    test::BareLists bare;
    // Owns every list a decoded record points to. Growing the vector moves the unique_ptrs but not
    // the lists, so records from earlier calls keep valid pointers. Declared after `bare`, the
    // lists are destroyed before it.
    std::vector<std::unique_ptr<ObjTypeList>> lists;
};

TEST_F(ObjTypeTest, AnEmptyFileKeepsTheDefaultsAndTheListTexts)
{
    auto o = Decode("obj_00");
    EXPECT_EQ(o->model, -1);
    EXPECT_EQ(o->cost, 1);
    EXPECT_EQ(o->iconZoom, 2000);
    EXPECT_EQ(o->value69, 100);
    // Two different values stand for "not set": -1 for the models, 65535 for the category and the
    // template pairs below. Changing one to the other would break comparisons with the decoded
    // values.
    EXPECT_EQ(o->category, 65535);
    EXPECT_TRUE(o->flag156);
    EXPECT_TRUE(o->flag168);
    EXPECT_EQ(o->wornSlot, 255);
    EXPECT_EQ(o->wornSlot2, 255);
    EXPECT_EQ(o->wornSlot3, 255);
    for (const ObjWornSet& set : o->worn) {
        for (int32_t m : set.models) EXPECT_EQ(m, -1);
        for (float f : set.offset) EXPECT_EQ(f, 0.0f);
    }
    for (const ObjTemplatePair& pair : o->templates) {
        EXPECT_EQ(pair.link, 65535);
        EXPECT_EQ(pair.templateId, 65535);
    }
    EXPECT_TRUE(o->flag15) << "set when decoding starts";
    // The list puts its take text in ground slot 2 and its examine text in slot 5, and its drop
    // text in inventory slot 4. The words are those of language 0 in the table test below.
    EXPECT_EQ(Ground(*o), (std::vector<std::string>{"", "", "Take", "", "", "Examine"}));
    EXPECT_EQ(Inventory(*o), (std::vector<std::string>{"", "", "", "", "Drop"}));
    EXPECT_EQ(o->stackMode, 0);
    EXPECT_FALSE(o->members);
    EXPECT_FALSE(o->scaleGiven);
    for (float s : o->scale) EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(o->countUnit, 0);
    EXPECT_TRUE(o->name.Empty());
    EXPECT_TRUE(o->groundCursors.Empty());
    EXPECT_TRUE(o->stackIds.Empty());

    // This record has no list and is never decoded, which separates what the constructor does from
    // what decoding adds: the six ground slots are there already, but flag15 is not yet set.
    ObjType without(nullptr, 1);
    EXPECT_EQ(Ground(without), std::vector<std::string>(6)) << "no list, no texts";
    EXPECT_FALSE(without.flag15) << "only decoding sets it";
}

// Pairs a fixture with the checks on its decoded record. The check takes the record as const, so
// it can only look at the decoder's result.
struct OpcodeCase {
    const char* fixture;
    std::function<void(const ObjType&)> check;
};

TEST_F(ObjTypeTest, OpcodeCases)
{
    const std::vector<OpcodeCase> cases = {
        {"obj_op44_zero", [](const ObjType& o) { EXPECT_TRUE(o.recolourSlots.Empty()); }},
        {"obj_op44_8001", [](const ObjType& o) {
             // The sixteen entries fit a bit mask of 0x8001. Set bits get a running number and
             // clear bits get 255: bit 0 gives 0, bits 1 to 14 give fourteen 255s, and bit 15
             // gives 1.
             std::vector<int32_t> expected{0};
             expected.insert(expected.end(), 14, 255);
             expected.push_back(1);
             EXPECT_EQ(Ints(o.recolourSlots), expected);
         }},
        {"obj_op45_000b", [](const ObjType& o) {
             // Mask 0x000b has bits 0, 1 and 3 set, which take 0, 1 and 2, while the clear bit 2
             // gives 255. The list ends at the highest set bit, hence four entries and not
             // sixteen.
             EXPECT_EQ(Ints(o.retextureSlots), (std::vector<int32_t>{0, 1, 255, 2}));
         }},
        {"obj_op103_101", [](const ObjType& o) {
             // Ids and thresholds are parallel lists of ten, created at full length with zeros
             // even when few entries are given. Opcode 101 fills index 1 (5 at 50) and 103 fills
             // index 3 (7 at 70), so the order in the file does not matter.
             EXPECT_EQ(Ints(o.stackIds), (std::vector<int32_t>{0, 5, 0, 7, 0, 0, 0, 0, 0, 0}));
             EXPECT_EQ(Ints(o.stackThresholds), (std::vector<int32_t>{0, 50, 0, 70, 0, 0, 0, 0, 0, 0}));
         }},
        {"obj_op111", [](const ObjType& o) {
             // Only the middle factor differs from 1. The outer two must become 1 although the
             // constructor leaves them at 0, since a factor left at 0 would flatten the object
             // once scaleGiven is set.
             EXPECT_EQ(std::vector<float>(o.scale, o.scale + 3), (std::vector<float>{1.0f, 2.0f, 1.0f}));
             EXPECT_TRUE(o.scaleGiven);
         }},
        {"obj_op125", [](const ObjType& o) {
             // The stored offsets are multiples of 4: -4 is 4 x -1, 8 is 4 x 2 and -512 is 4 x
             // -128, the lowest signed byte. The last one shows that the sign survives the
             // scaling.
             EXPECT_EQ(std::vector<float>(o.worn[0].offset, o.worn[0].offset + 3),
                       (std::vector<float>{-4.0f, 8.0f, -512.0f}));
         }},
        {"obj_op126", [](const ObjType& o) {
             EXPECT_EQ(std::vector<float>(o.worn[1].offset, o.worn[1].offset + 3),
                       (std::vector<float>{4.0f, -4.0f, 0.0f}));
             // The opcode for the second worn set must leave the first at its default.
             EXPECT_EQ(o.worn[0].offset[0], 0.0f);
         }},
        {"obj_op7", [](const ObjType& o) { EXPECT_EQ(o.iconOffsetX, -2); }},
        {"obj_op4", [](const ObjType& o) { EXPECT_EQ(o.iconZoom, 65534); }},
        {"obj_op143", [](const ObjType& o) {
             // The first cursor given creates the whole list of six, with -1 in the slots that
             // have none. The inventory list stays empty, as the two are created independently.
             EXPECT_EQ(Ints(o.groundCursors), (std::vector<int32_t>{-1, 9, -1, -1, -1, -1}));
             EXPECT_TRUE(o.inventoryCursors.Empty());
         }},
        {"obj_op150_154", [](const ObjType& o) {
             // 65535 is kept as a given value in slot 0 and is not turned into the -1 that marks
             // slots without a cursor.
             EXPECT_EQ(Ints(o.inventoryCursors), (std::vector<int32_t>{65535, -1, -1, -1, 3}));
         }},
        {"obj_op96", [](const ObjType& o) {
             // Decoding sets flag15 at its start, so the false below can only come from the fix-up
             // that runs after the last opcode.
             EXPECT_EQ(o.byte96, 1);
             EXPECT_FALSE(o.flag15) << "cleared after decoding";
         }},
        {"obj_op15", [](const ObjType& o) { EXPECT_FALSE(o.flag15); }},
        {"obj_empty_take", [](const ObjType& o) {
             // Slot 2 loses the default Take while slot 5 keeps Examine: a text from the file
             // replaces the default of its own slot only.
             EXPECT_EQ(Ground(o), (std::vector<std::string>{"", "", "", "", "", "Examine"}));
         }},
        {"obj_repeat_list", [](const ObjType& o) {
             // Just one pair may remain: a list given again replaces the earlier one and does not
             // add to it.
             EXPECT_EQ(Ints(o.recolourFind), (std::vector<int32_t>{9}));
             EXPECT_EQ(Ints(o.recolourReplace), (std::vector<int32_t>{10}));
         }},
        {"obj_full", [](const ObjType& o) {
             // 40000 does not fit a signed 16-bit number, so this fails if the model is read as
             // one. The 65000 of iconAngleY does the same for the angle, while the -300 of
             // iconOffsetY needs a signed read.
             EXPECT_EQ(o.model, 40000);
             EXPECT_EQ(o.name.View(), "Dagger");
             EXPECT_EQ(o.description.View(), "A sharp blade.");
             EXPECT_EQ(o.iconAngleX, 100);
             EXPECT_EQ(o.iconAngleY, 65000);
             EXPECT_EQ(o.iconOffsetY, -300);
             EXPECT_EQ(o.stackMode, 2) << "165 after 11";
             EXPECT_EQ(o.cost, -5);
             EXPECT_EQ(o.wornSlot, 3);
             EXPECT_EQ(o.wornSlot2, 4);
             EXPECT_EQ(o.wornSlot3, 5);
             EXPECT_TRUE(o.members);
             EXPECT_EQ(std::vector<int32_t>(o.worn[0].models, o.worn[0].models + 5),
                       (std::vector<int32_t>{11, 12, 15, 17, 19}));
             // The second set is given four models, so its fifth entry stays at the default -1.
             EXPECT_EQ(std::vector<int32_t>(o.worn[1].models, o.worn[1].models + 5),
                       (std::vector<int32_t>{13, 14, 16, 18, -1}));
             // Slots 0 and 4 come from the file, slots 2 and 5 are still the list's defaults. In
             // the inventory, Bury replaces the default Drop.
             EXPECT_EQ(Ground(o), (std::vector<std::string>{"Pick", "", "Take", "", "Kick", "Examine"}));
             EXPECT_EQ(Inventory(o), (std::vector<std::string>{"Wield", "", "", "", "Bury"}));
             EXPECT_EQ(Ints(o.retextureFind), (std::vector<int32_t>{7}));
             EXPECT_EQ(Ints(o.retextureReplace), (std::vector<int32_t>{8}));
             EXPECT_EQ(Ints(o.byteList42), (std::vector<int32_t>{1, 2, 3}));
             EXPECT_TRUE(o.nameColourGiven);
             EXPECT_EQ(o.nameColour, 0xff8000);
             EXPECT_TRUE(o.flag65);
             EXPECT_EQ(o.value69, 250);
             EXPECT_EQ(o.category, 12);
             EXPECT_EQ(o.iconAngleZ, 45);
             // All eight numbers differ, so a swapped link and template id, or a pair stored at
             // the wrong index, shows up here.
             EXPECT_EQ(o.templates[0].link, 300);
             EXPECT_EQ(o.templates[0].templateId, 301);
             EXPECT_EQ(o.templates[1].link, 302);
             EXPECT_EQ(o.templates[1].templateId, 303);
             EXPECT_EQ(o.templates[2].link, 304);
             EXPECT_EQ(o.templates[2].templateId, 305);
             EXPECT_EQ(o.templates[3].link, 306);
             EXPECT_EQ(o.templates[3].templateId, 307);
             EXPECT_EQ(std::vector<float>(o.scale, o.scale + 3), (std::vector<float>{0.5f, 1.0f, 3.0f}));
             EXPECT_EQ(o.lightnessOffset, -20);
             EXPECT_EQ(o.value114, 15);
             EXPECT_EQ(o.byte115, 6);
             EXPECT_EQ(o.altDescription.View(), "Blunt now.");
             EXPECT_EQ(Ints(o.idList132), (std::vector<int32_t>{1000, 65535}));
             EXPECT_EQ(o.byte134, 8);
             EXPECT_EQ(Ints(o.groundCursors), (std::vector<int32_t>{-1, -1, -1, -1, 2, -1}));
             // flag156 starts out true, like flag168 below, so these opcodes clear a flag where
             // most others set one.
             EXPECT_FALSE(o.flag156);
             EXPECT_TRUE(o.randomPlacement);
             EXPECT_EQ(o.countUnit, 20);
             EXPECT_EQ(o.altName.View(), "Daggers");
             EXPECT_TRUE(o.flag167);
             EXPECT_FALSE(o.flag168);
             // An ASSERT leaves only this lambda. It keeps the next line from following a null
             // pointer, and the loop goes on with the remaining cases.
             ASSERT_TRUE(o.Params());
             EXPECT_EQ(o.Params()->Find(7)->AsInt(), 70);
         }},
    };
    for (const OpcodeCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        // The decoded record is a temporary that lives until the end of this statement, so a check
        // must not keep references to it.
        c.check(*Decode(c.fixture));
    }
}

TEST_F(ObjTypeTest, AFileCutInsideAnOpcodeIsRefusedAndLogged)
{
    ObjType o(nullptr, 52);
    // The error count is global and other tests may have raised it, so the test compares the
    // difference and not an absolute number.
    const uint64_t errors = DefinitionDecodeErrorCount();
    EXPECT_EQ(test::DecodeFixture(o, "obj_cut"), ArchiveStatus::Missing);
    EXPECT_EQ(DefinitionDecodeErrorCount(), errors + 1);
    EXPECT_EQ(LastDefinitionDecodeError().type, "ObjType");
    // The id given to the constructor comes back in the error, which is how a log entry can be
    // traced to its record.
    EXPECT_EQ(LastDefinitionDecodeError().id, 52);
}

// The table texts of a language, as the list holds them (UTF-8).
std::vector<std::string> TableOf(int32_t language)
{
    const ObjListTexts& t = ObjTypeList::TextsOf(language);
    // The order matters to the table test, which reads take, examine, drop and the members message
    // as indexes 0, 1, 2 and 5.
    return {t.take, t.examine, t.drop, t.discard, t.combine, t.membersOnly};
}

TEST_F(ObjTypeTest, TheListTextsOfTheSevenLanguages)
{
    // One row per language number, with the columns in TableOf's order. The members message of row
    // 2 is checked separately in the loop.
    const std::vector<std::vector<std::string>> expected = {
        {"Take", "Examine", "Drop", "Discard", "Combine", "Login to a members' server to use this object."},
        {"Nehmen", "Untersuchen", "Fallen lassen", "Ablegen", "Kombinieren",
         "Du musst auf einer Mitglieder-Welt sein, um diesen Gegenstand zu benutzen."},
        {"Prendre", "Examiner", "Poser", "Jeter", "Combiner", ""},
        {"Pegar", "Examinar", "Largar", "Descartar", "Combinar",
         "Acesse um servidor para membros para usar este objeto."},
        {"", "", "", "", "", ""},
        {"", "", "", "", "", ""},
        {"Agarrar", "Examinar", "Dejar", "Descartar", "Combinar",
         "Accede a un servidor para miembros para usar este objeto."},
    };
    for (int32_t lang = 0; lang < 7; ++lang) {
        SCOPED_TRACE(lang);
        std::vector<std::string> got = TableOf(lang);
        if (lang == 2) {
            // The French message has two accented letters: its UTF-8 bytes come from iconv.
            int status = 0;
            // Octal 340 and 351 are à and é in Windows-1252, and iconv turns each into two UTF-8
            // bytes. The doubled backslashes leave the escapes to the shell's printf, and the '\''
            // sequence closes the quotes, adds an apostrophe and opens them again.
            const std::string utf8 = test::RunCommand(
                "printf 'Connectez-vous \\340 un serveur d'\\''abonn\\351s pour utiliser cet objet.' | "
                "iconv -f WINDOWS-1252 -t UTF-8",
                &status);
            ASSERT_EQ(status, 0);
            EXPECT_EQ(got[5], utf8);
            // Cleared once compared, so that the whole-row comparison below also holds for this
            // language.
            got[5].clear();
        }
        EXPECT_EQ(got, expected[size_t(lang)]);

        // The language must be set before the list is made, because the list's default options are
        // then expected in that language.
        bare.language = lang;
        auto list = bare.Objects();
        const std::vector<std::string> ground =
            Texts(list->DefaultGroundOptions().data(), list->DefaultGroundOptions().size());
        const std::vector<std::string> inventory =
            Texts(list->DefaultInventoryOptions().data(), list->DefaultInventoryOptions().size());
        EXPECT_EQ(ground, (std::vector<std::string>{"", "", got[0], "", "", got[1]}));
        EXPECT_EQ(inventory, (std::vector<std::string>{"", "", "", "", got[2]}));
    }
    EXPECT_EQ(TableOf(7), TableOf(0)) << "outside the table: language 0";
    EXPECT_EQ(TableOf(-1), TableOf(0));
}

}  // namespace
}  // namespace mrv
