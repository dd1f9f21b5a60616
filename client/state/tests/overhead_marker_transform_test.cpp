// The overhead marker's transform over the player's variable store, with the marker, variable
// and bit-variable lists loading over the archive store and the content worker from the
// loopback content server: the bit-variable first, else the domain-0 variable, else the last
// entry; values outside the list pick the last entry; entry -1 resolves
// to the empty definition, a file-less id to the list's default record.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/config/ArchiveStoreSource.h"
#include "client/config/DefinitionTable.h"
#include "client/config/records/VarTypeList.h"
#include "client/config/records/tests/RecordTestSupport.h"
#include "client/config/tests/PackedArchives.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/state/VarDomainStore.h"
#include "client/state/tests/ServedVarDefinitions.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

const std::vector<std::string>& MarkerFixtures()
{
    static const std::vector<std::string> names = {
        "marker_op17_n0", "marker_op18",  "marker_op17_var",   "marker_op17_unknown_var", "marker_op17_none",
        "marker_full",    "marker_plain", "marker_plain2",     "marker_to_missing"};
    return names;
}

// Archive 2: the markers (group 46), domain 0's variables 1 and 3 (group 60) and bit-variable
// 1, bits 0..7 of variable 1 (group 69).
std::string Manifest()
{
    const std::string dir = MRV_RECORD_FIXTURES;
    const std::string vars = "{\"id\": 60, \"files\": [{\"id\": 1, \"path\": \"" + dir + "/var_type1.dat\"}, {\"id\": 3, "
                             "\"path\": \"" + dir + "/var_type1.dat\"}]}";
    const std::string bits = "{\"id\": 69, \"files\": [{\"id\": 1, \"path\": \"" + dir + "/bit_base_d0_1.dat\"}]}";
    return "{\"archiveCount\": 61, \"archives\": [" +
           test::ArchiveJson(2, {test::FixtureGroup(46, MarkerFixtures()), vars, bits}) + "]}";
}

int32_t IdOf(const char* name) { return test::FixtureId(MarkerFixtures(), name); }

class OverheadMarkerTransform : public test::ServedVarDefinitions {
protected:
    void SetUp() override
    {
        Serve(Manifest(), {1, 3});
        if (HasFatalFailure()) return;
        markers = std::make_unique<OverheadMarkerTypeList>(context, GetTypeLocation(46), CachingMode::Cache, 32);
    }
    void TearDown() override
    {
        markers.reset();
        test::ServedVarDefinitions::TearDown();
    }

    std::shared_ptr<OverheadMarkerType> Marker(const char* name) { return Await(*markers, IdOf(name)); }

    std::unique_ptr<OverheadMarkerTypeList> markers;
};

TEST_F(OverheadMarkerTransform, EntriesByValueAndTheDefaultOutsideTheList)
{
    const int32_t plain = IdOf("marker_plain");
    const int32_t plain2 = IdOf("marker_plain2");
    Await(*markers, plain);
    Await(*markers, plain2);
    auto byBits = Marker("marker_op18");     // bit-variable 1: {plain, -1, plain2, default 5}
    auto byVar = Marker("marker_op17_var");  // variable 3: {plain, plain2, -1}
    ASSERT_TRUE(byBits && byVar);
    struct Case {
        int32_t value;
        int32_t bits;  // the id resolved through the bit-variable, -1 the empty definition
        int32_t var;
    };
    const int32_t fallback = IdOf("marker_full");
    Await(*markers, fallback);
    const Case cases[] = {
        {0, plain, plain}, {1, -1, plain2}, {2, plain2, -1}, {3, fallback, -1}, {-1, fallback, -1}, {300, fallback, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Set(1, c.value & 0xFF);  // the bit-variable's bits 0..7: -1 reads 255
        Set(3, c.value);
        const auto bitsResolved = byBits->ResolveTransform(&store, this);
        const auto varResolved = byVar->ResolveTransform(&store, this);
        EXPECT_EQ(bitsResolved ? bitsResolved->Id() : -1, c.bits);
        EXPECT_EQ(varResolved ? varResolved->Id() : -1, c.var);
    }
}

TEST_F(OverheadMarkerTransform, TheBitVariableWinsThenTheVariableThenTheLastEntry)
{
    const int32_t plain = IdOf("marker_plain");
    Await(*markers, plain);
    Await(*markers, IdOf("marker_plain2"));
    auto both = Marker("marker_op17_n0");  // bit-variable 1 and variable 3: {plain, -1}
    Set(1, 0);
    Set(3, 5);
    auto resolved = both->ResolveTransform(&store, this);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->Id(), plain) << "bits 0..7 of variable 1 read 0";
    Set(1, 1);
    Set(3, 0);
    EXPECT_FALSE(both->ResolveTransform(&store, this)) << "value 1 = n + 1: the last entry, -1";

    auto unknownVar = Marker("marker_op17_unknown_var");  // variable 9 is not defined: the last entry, -1
    Set(3, 0);
    EXPECT_FALSE(unknownVar->ResolveTransform(&store, this));
    auto none = Marker("marker_op17_none");  // neither: the default
    auto fallback = none->ResolveTransform(&store, this);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->Id(), IdOf("marker_plain2"));

    // Default 40: no such file. The list answers a file-less id with its default record,
    // which shows nothing.
    auto missing = Marker("marker_to_missing");
    Await(*markers, 40);
    auto blank = missing->ResolveTransform(&store, this);
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->Id(), 40);
    EXPECT_EQ(blank->textTemplate, "");
    EXPECT_EQ(blank->Sprites(), (std::array<int32_t, 4>{-1, -1, -1, -1}));
    auto itself = Marker("marker_plain");
    EXPECT_EQ(itself->ResolveTransform(&store, this), itself) << "no transform ids: the record itself";
}

}  // namespace
}  // namespace mrv
