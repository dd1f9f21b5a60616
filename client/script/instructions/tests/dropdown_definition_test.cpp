// The drop-down instructions that read definitions: filling entries and sprites from the
// standard set's enumerations and the list-box size of its property-table styles, served by the
// loopback content server into a real definition manager, on a drop-down of the record packer's
// test interfaces. The expected values are those of tools/contentpack/standard/content.py.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/config/DefinitionLists.h"
#include "client/config/records/EnumType.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/script/instructions/tests/ComponentRun.h"
#include "client/ui/components/DropDownData.h"

namespace mrv {
namespace {

using namespace test;

class StyledRun : public ComponentRun {
public:
    DefinitionManager* Definitions() override { return definitions; }
    DropDownData& Drop() { return static_cast<DropDownData&>(*looks->slots[kLookDropDown].component); }

    DefinitionManager* definitions = nullptr;
    std::shared_ptr<Interface> looks = Lookup(kLooks, false);
};

const std::string kDrop = P(Packed(kLooks, kLookDropDown));

std::vector<std::string> Entries(const DropDownData& drop)
{
    std::vector<std::string> out;
    for (const DropDownEntry& e : drop.entries) out.push_back(std::to_string(e.id) + " " + e.text);
    return out;
}

class DropDownDefinitions : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_served = std::make_unique<ServedDefinitions>();
        if (!s_served->Start("")) {
            s_served.reset();
            return;
        }
        const bool ready = s_served->store->TickUntil([&] {
            s_served->manager->Update();
            if (!s_served->manager->IsLoadingComplete()) return false;
            auto* enums = dynamic_cast<TypeListImpl<EnumType>*>(s_served->manager->GetList(EnumType::kOrdinal));
            if (enums == nullptr) return false;
            bool settled = true;
            for (int32_t id = 0; id < 5; ++id) {
                const ArchiveStatus* status = nullptr;
                (void)enums->Get(id, &status);
                settled = settled && status == ArchiveStatus::Ready;
            }
            return settled;
        }, 30000);
        if (!ready) s_served.reset();
    }
    static void TearDownTestSuite() { s_served.reset(); }
    void SetUp() override
    {
        ASSERT_NE(s_served, nullptr) << "the standard definitions were not served";
        run.definitions = s_served->manager.get();
    }

    static inline std::unique_ptr<ServedDefinitions> s_served;
    StyledRun run;
};

TEST_F(DropDownDefinitions, EnumsFillTheEntriesAndTheirSpritesOrFailAndKeepThem)
{
    // Enum 1: the ground colours' names, keys 0 to 4.
    const std::vector<std::string> colours = {"0 Grass", "1 Meadow", "2 Path", "3 Stone", "4 Water"};
    ASSERT_TRUE(run.Drop().AddEntry("old", 70));
    ExpectEnded(run.Run(P(1) + kDrop + Op(988) + "return\n"), "fill by id");
    EXPECT_EQ(Entries(run.Drop()), colours) << "the old entry is gone";
    EXPECT_TRUE(run.Drop().idTable.empty()) << "every id is its slot";
    // The active form does the same.
    run.Drop().ClearEntries();
    ExpectEnded(run.Run(Select(Packed(kLooks, kLookDropDown)) + P(1) + Op(1412) + "return\n"), "fill active");
    EXPECT_EQ(Entries(run.Drop()), colours);

    // Enum 0 maps ints to ints, enum 4 ints to sprites, 99 is none: each fails and keeps them.
    for (int32_t id : {0, 4, 99}) {
        ExpectFailed(run.Run(P(id) + kDrop + Op(988) + "return\n"), "fill from " + std::to_string(id));
        EXPECT_EQ(Entries(run.Drop()), colours) << id;
    }

    // Enum 4: sprites 31, 32 and 33 for keys 1, 3 and 4.
    ExpectEnded(run.Run(P(4) + kDrop + Op(595) + "return\n"), "sprites");
    std::vector<int32_t> sprites;
    for (const EntrySprite& s : run.Drop().spriteRecords) sprites.push_back(s.spriteId);
    EXPECT_EQ(sprites, (std::vector<int32_t>{-1, 31, -1, 32, 33}));
    ExpectFailed(run.Run(P(1) + kDrop + Op(595) + "return\n"), "sprites from a text enum");
    ExpectFailed(run.Run(P(1) + P(Packed(kLooks, kLookText)) + Op(988) + "return\n"), "not a drop-down");
    ExpectEnded(run.Run(Select(Packed(kLooks, kLookDropDown)) + P(4) + Op(1356) + "return\n"), "active sprites");

    // Without ready definitions there is no enum.
    run.definitions = nullptr;
    ExpectFailed(run.Run(P(1) + kDrop + Op(988) + "return\n"), "no definitions");
    EXPECT_EQ(Entries(run.Drop()), colours);
}

TEST_F(DropDownDefinitions, TheStyledListBoxSizeReadsTheTablesRowHeightAndInsets)
{
    const auto size = [&](int32_t table) {
        return run.Run(P(100) + P(4) + P(table) + Op(1092) + "return\n");
    };
    // Table 6: row height 18, insets 6 at the sides and 2 at top and bottom; 8 inherits them all.
    for (int32_t table : {6, 8}) {
        const InstructionResult r = size(table);
        ExpectEnded(r, "table " + std::to_string(table));
        EXPECT_EQ(r.ints, (std::vector<int32_t>{112, 76})) << table;
    }
    // Table 7: one inset a side, 1 left, 2 top, 3 right, 4 bottom.
    EXPECT_EQ(size(7).ints, (std::vector<int32_t>{104, 78}));
    // Table 9's row height has low byte 0; table 0 has none; 99 is no table.
    for (int32_t table : {9, 0, 99}) {
        const InstructionResult r = size(table);
        ExpectFailed(r, "table " + std::to_string(table));
        EXPECT_TRUE(r.ints.empty()) << table;
    }
}

}  // namespace
}  // namespace mrv
