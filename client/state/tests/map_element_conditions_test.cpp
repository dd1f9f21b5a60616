// The map element's transforms and display conditions over the player's variable store, with
// the element, variable and bit-variable lists loading over the archive store and the content
// worker from the loopback content server.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/config/ArchiveStoreSource.h"
#include "client/config/DefinitionTable.h"
#include "client/config/records/MapElementType.h"
#include "client/config/records/VarTypeList.h"
#include "client/config/records/tests/RecordTestSupport.h"
#include "client/config/tests/PackedArchives.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/state/VarDomainStore.h"
#include "client/state/tests/ServedVarDefinitions.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

// Checks which element a map element resolves to and whether it is displayed, for chosen values of
// the player's variables. Manifest describes the served archive and SetUp serves it, then builds
// the element list on the same context. Each test loads its elements by name, writes variables
// with Set and compares the answers with a table. Both Manifest and IdOf read this one list of
// names, so the served group and the ids asked for come from the same order.
const std::vector<std::string>& ElementFixtures()
{
    static const std::vector<std::string> names = {
        "me_square",       "me_square_reversed", "me_square_closed",      "me_collinear",        "me_two_points",
        "me_one_point",    "me_no_points",       "me_no_shape",           "me_aux_bytes",        "me_flags_0",
        "me_transforms",   "me_transforms_bounded", "me_second_condition", "me_only_second",     "me_bit_condition"};
    return names;
}

// Archive 2: the map elements (group 36), domain 0's variables 1, 3 and 4 (group 60) and
// bit-variable 1, bits 0..7 of variable 1 (group 69).
std::string Manifest()
{
    // The three variables share one definition file and differ only in id. The first path is
    // wrapped in std::string because two string literals can't be joined with +; the later ones
    // are appended to the string already built.
    const std::string vars = "{\"id\": 60, \"files\": [{\"id\": 1, \"path\": \"" + std::string(MRV_RECORD_FIXTURES) +
                             "/var_type1.dat\"}, {\"id\": 3, \"path\": \"" + MRV_RECORD_FIXTURES +
                             "/var_type1.dat\"}, {\"id\": 4, \"path\": \"" + MRV_RECORD_FIXTURES + "/var_type1.dat\"}]}";
    const std::string bits =
        "{\"id\": 69, \"files\": [{\"id\": 1, \"path\": \"" + std::string(MRV_RECORD_FIXTURES) + "/bit_base_d0_1.dat\"}]}";
    return "{\"archiveCount\": 61, \"archives\": [" +
           test::ArchiveJson(2, {test::FixtureGroup(36, ElementFixtures()), vars, bits}) + "]}";
}

int32_t IdOf(const char* name) { return test::FixtureId(ElementFixtures(), name); }

// The element list is built on the base fixture's context, and the variable values come from its
// store. Check turns the status and the shown flag into one word, so that a table row can hold the
// whole expected answer.
class MapElementConditions : public test::ServedVarDefinitions {
protected:
    void SetUp() override
    {
        Serve(Manifest(), {1, 3, 4});
        // A fatal failure inside Serve returns from Serve only, so it has to be asked for here
        // before the list is built on a context that may not be ready.
        if (HasFatalFailure()) return;
        elements = std::make_unique<MapElementTypeList>(context, GetTypeLocation(36), CachingMode::Cache, 0);
    }
    void TearDown() override
    {
        // The list goes before the base fixture is torn down, because it was built on that
        // fixture's context. After a failed Serve it is still null, and the reset does nothing.
        elements.reset();
        test::ServedVarDefinitions::TearDown();
    }

    std::shared_ptr<MapElementType> Element(const char* name) { return Await(*elements, IdOf(name)); }
    // Ready and shown, Ready and not shown, or Missing.
    std::string Check(MapElementType& element, VarDomain* varStore)
    {
        // Starts true, so the answer "missing" proves that the call cleared the flag itself. A
        // call that left it alone would give "missing, shown" and fail the comparison.
        bool shown = true;
        const ArchiveStatus* status = element.CheckDisplayCondition(shown, varStore, this);
        if (status == ArchiveStatus::Missing) return shown ? "missing, shown" : "missing";
        return shown ? "shown" : "hidden";
    }

    std::unique_ptr<MapElementTypeList> elements;
};

TEST_F(MapElementConditions, TransformsSelectByTheVariableAndFallBackToTheDefault)
{
    auto plain = Element("me_transforms");
    auto bounded = Element("me_transforms_bounded");
    ASSERT_TRUE(plain && bounded);
    // The table below rests on this list: the entries for values 0, 1 and 2 come first and the
    // last, 7, is the default. Value 2 picks 9, while 3, 10 and -4 fall outside and pick 7.
    ASSERT_EQ(plain->transforms, (std::vector<int32_t>{5, -1, 9, 7}));
    struct Case {
        int32_t value;
        int32_t resolved;  // -1: the empty reference
        const char* plain;
        const char* bounded;
    };
    // Value 1 selects -1, the empty reference, and so hides both elements. At 10 and -4 both still
    // resolve to 7, but the bounded one is hidden because its own condition allows only 0 to 5.
    const Case cases[] = {
        {0, 5, "shown", "shown"},   {1, -1, "hidden", "hidden"}, {2, 9, "shown", "shown"},
        {3, 7, "shown", "shown"},   {10, 7, "shown", "hidden"},  {-4, 7, "shown", "hidden"},
        {5, 7, "shown", "shown"},   // within 0..5 of op 9
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Set(3, c.value);
        for (MapElementType* e : {plain.get(), bounded.get()}) {
            auto resolved = e->ResolveTransformShared(&store, this);
            if (c.resolved == -1) {
                EXPECT_FALSE(resolved);
            } else {
                ASSERT_TRUE(resolved);
                EXPECT_EQ(resolved->Id(), c.resolved);
            }
        }
        EXPECT_EQ(Check(*plain, &store), c.plain);
        EXPECT_EQ(Check(*bounded, &store), c.bounded);
    }
    auto fallback = plain->ResolveTransformShared(nullptr, this);
    ASSERT_TRUE(fallback) << "without a store the default";
    EXPECT_EQ(fallback->Id(), 7);
    auto square = Element("me_square");
    // Compares the shared pointers, so an equal copy of the element would fail.
    EXPECT_EQ(square->ResolveTransformShared(&store, this), square) << "no transforms: the element itself";
}

TEST_F(MapElementConditions, BoundsSecondConditionsBitsAndNoStore)
{
    auto second = Element("me_second_condition");
    auto onlySecond = Element("me_only_second");
    auto bitsOnly = Element("me_bit_condition");
    auto none = Element("me_no_shape");
    ASSERT_TRUE(second && onlySecond && bitsOnly && none);
    struct Case {
        int32_t var3;
        int32_t var4;
        int32_t var1;
        const char* second;
        const char* bits;
    };
    // The second condition needs both variables to pass: 50 with 3 fails on variable 4, and 101
    // with 1 fails on variable 3, whose upper bound of 100 still passes. The bit condition passes
    // for 2 and 3 and sees only the low eight bits of variable 1, so 0x102 reads as 2 and is
    // shown, while 0x301 reads as 1 and is hidden.
    const Case cases[] = {
        {50, 1, 0x102, "shown", "shown"},  {50, 2, 0x103, "shown", "shown"},  {50, 3, 4, "hidden", "hidden"},
        {101, 1, 0x301, "hidden", "hidden"}, {0, 0, 2, "hidden", "shown"},   {100, 1, 3, "shown", "shown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.var3 * 1000 + c.var4);
        Set(3, c.var3);
        Set(4, c.var4);
        Set(1, c.var1);
        EXPECT_EQ(Check(*second, &store), c.second);
        EXPECT_EQ(Check(*bitsOnly, &store), c.bits);
        // Stays shown in every row, also where variable 4 holds 3 or 0.
        EXPECT_EQ(Check(*onlySecond, &store), "shown") << "without a first variable the second is not read";
    }
    // Without a store, an element whose condition has a variable to read answers missing and not
    // shown. Those with nothing to read are shown all the same.
    EXPECT_EQ(Check(*second, nullptr), "missing");
    EXPECT_EQ(Check(*bitsOnly, nullptr), "missing");
    EXPECT_EQ(Check(*onlySecond, nullptr), "shown");
    EXPECT_EQ(Check(*none, nullptr), "shown");
}

}  // namespace
}  // namespace mrv
