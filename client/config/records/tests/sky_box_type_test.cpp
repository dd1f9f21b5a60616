// The sky box and parameter-set decoders over the record packer's files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/config/records/SkyBoxType.h"
#include "client/config/records/tests/NpcObjTestSupport.h"
#include "client/config/records/tests/RecordTestSupport.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

using test::Ints;

// Decodes sky box and parameter-set fixtures and compares the records with expected values. The
// sky box test walks a table of these cases, where -1, 0 or an empty list stands for a field left
// at its default. The parameter-set tests run in a fixture class that sets up the value kinds once
// for the whole suite.
struct SkyBoxCase {
    const char* fixture;
    int32_t value1;
    std::vector<int32_t> ids2;
    int32_t value3;
    int32_t value4;
    int32_t modelId;
    int32_t materialId;
};

TEST(SkyBoxType, Opcodes)
{
    const SkyBoxCase cases[] = {
        {"skybox_full", 40000, {7, 65535, 300}, 200, 9, 256, 1234},
        {"skybox_none", -1, {}, -1, 0, -1, -1},
        {"skybox_empty_ids", -1, {}, -1, 0, 12, -1},
        {"skybox_ids_twice", -1, {9}, -1, 0, -1, -1},
    };
    for (const SkyBoxCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        SkyBoxType sky(nullptr, 3);
        uint64_t at = 0;
        ASSERT_EQ(test::DecodeFixture(sky, c.fixture, &at), ArchiveStatus::Ready);
        EXPECT_EQ(at, test::ReadFixture(c.fixture).size()) << "every byte is read";
        EXPECT_EQ(sky.value1, c.value1);
        EXPECT_EQ(Ints(sky.ids2), c.ids2);
        EXPECT_EQ(sky.value3, c.value3);
        EXPECT_EQ(sky.value4, c.value4);
        EXPECT_EQ(sky.modelId, c.modelId);
        EXPECT_EQ(sky.materialId, c.materialId);
        // These records carry no parameters, so the set is a null pointer and not an empty one.
        // That is also why this test runs without the value kinds.
        EXPECT_EQ(sky.Params(), nullptr);
    }
}

class ParamSetTypeTest : public ::testing::Test {
protected:
    // The kinds must exist before a parameter set is decoded and outlive the records, which are
    // locals of the test.
    static void SetUpTestSuite() { CreateValueKinds(); }
    static void TearDownTestSuite() { DestroyValueKinds(); }
};

TEST_F(ParamSetTypeTest, OneListGivesAscendingKeysAndOtherOpcodesReadNothing)
{
    ParamSetType two(nullptr, 1);
    ASSERT_EQ(test::DecodeFixture(two, "paramset_two"), ArchiveStatus::Ready);
    // Fatal, because the lines below dereference the set; a file without parameters gives null, as
    // the last case shows.
    ASSERT_NE(two.Params(), nullptr);
    ASSERT_EQ(two.Params()->Size(), 2u);
    EXPECT_EQ((*two.Params())[0].key, 0x10);
    EXPECT_EQ((*two.Params())[1].key, 0x20);
    EXPECT_EQ((*two.Params())[0].value.AsInt(), -7);
    EXPECT_EQ(std::string((*two.Params())[1].value.AsString()), "sky");

    ParamSetType other(nullptr, 2);
    ASSERT_EQ(test::DecodeFixture(other, "paramset_other_opcode"), ArchiveStatus::Ready);
    ASSERT_NE(other.Params(), nullptr);
    ASSERT_NE(other.Params()->Find(3), nullptr);
    EXPECT_EQ(other.Params()->Find(3)->AsInt(), 42);

    ParamSetType none(nullptr, 3);
    ASSERT_EQ(test::DecodeFixture(none, "paramset_none"), ArchiveStatus::Ready);
    EXPECT_EQ(none.Params(), nullptr);
}

}  // namespace
}  // namespace mrv
