// The script value type registry: its 102 types, the shared code 63 and the unregistered ids.
#include <gtest/gtest.h>

#include <set>

#include "client/values/ScriptValueType.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

// Kinds are created before the types, whose default values carry kind tokens, and destroyed after
// them. Each test starts from a fresh registration.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateValueKinds();
        RegisterValueTypes();
    }
    void TearDown() override
    {
        UnregisterValueTypes();
        DestroyValueKinds();
    }
};

TEST_F(RegistryTest, HoldsEveryTypeOnceByIdAndCode)
{
    ASSERT_EQ(ValueTypeCount(), 102u);
    std::set<int32_t> ids;
    for (size_t i = 0; i < ValueTypeCount(); ++i) {
        const ScriptValueType* type = ValueTypeAt(i);
        ids.insert(type->Id());
        EXPECT_EQ(FindValueTypeById(type->Id()), type);
        // Id 127 shares code 63 with id 126, and the lookup by code returns 126, so 127 can be
        // found only by id.
        if (type->Id() != 127) {
            EXPECT_EQ(FindValueTypeByCode(type->Code()), type) << type->Id();
        }
        EXPECT_EQ(type->DefaultValue().Kind(), type->Kind()) << type->Id();
    }
    // A repeated id would make the set smaller than the count.
    EXPECT_EQ(ids.size(), 102u);
    RegisterValueTypes();  // once only
    EXPECT_EQ(ValueTypeCount(), 102u);
}

TEST_F(RegistryTest, Code63FindsId126)
{
    const ScriptValueType* byCode = FindValueTypeByCode(63);
    ASSERT_NE(byCode, nullptr);
    EXPECT_EQ(byCode->Id(), 126);
    // The defaults differ, 0 for id 126 and -1 for id 127, so they also show which of the two was
    // returned.
    EXPECT_EQ(byCode->DefaultValue().AsInt(), 0);
    const ScriptValueType* shadowed = FindValueTypeById(127);
    ASSERT_NE(shadowed, nullptr);
    EXPECT_EQ(shadowed->Code(), 63);
    EXPECT_EQ(shadowed->DefaultValue().AsInt(), -1);
}

TEST_F(RegistryTest, UnregisteredIdsGiveNull)
{
    std::vector<int32_t> absent = {2, 13, 15, 27, 35, 45, 52, 54, 65, 115, 116, 128, 130, 132, 134, 200, 1000, -1};
    // The runs 75 to 88 and 90 to 93 leave out 89, which this test does not claim to be absent.
    for (int32_t id = 75; id <= 88; ++id) absent.push_back(id);
    for (int32_t id = 90; id <= 93; ++id) absent.push_back(id);
    for (int32_t id : absent) {
        EXPECT_EQ(FindValueTypeById(id), nullptr) << id;
    }
    EXPECT_EQ(FindValueTypeByCode(0), nullptr);
    EXPECT_EQ(FindValueTypeByCode(255), nullptr);
}

TEST_F(RegistryTest, KindsAndDefaults)
{
    struct Case {
        int32_t id;
        int32_t kindCode;
        int64_t number;  // integer or 64-bit default
    };
    const Case cases[] = {{0, 0, 0}, {1, 0, 0}, {3, 0, -1}, {23, 0, -1}, {49, 1, -1}, {56, 1, -1}, {71, 1, -1},
                          {110, 1, 0}, {118, 1, -1}, {126, 0, 0}, {133, 0, -1}};
    for (const Case& c : cases) {
        const ScriptValueType* type = FindValueTypeById(c.id);
        ASSERT_NE(type, nullptr) << c.id;
        EXPECT_EQ(type->Kind()->GetKindCode(), c.kindCode) << c.id;
        // The reader must match the kind: AsInt on a 64-bit default returns 0, which would hide a
        // default of -1.
        const int64_t value = c.kindCode == 0 ? type->DefaultValue().AsInt() : type->DefaultValue().AsInt64();
        EXPECT_EQ(value, c.number) << c.id;
    }
    // Codes and ids are separate numbers: 's' is 115 as a code, while id 115 is unregistered.
    const ScriptValueType* text = FindValueTypeByCode('s');
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Id(), 36);
    // AsString gives an empty text for other types too, so the kind is checked first.
    EXPECT_EQ(text->Kind(), GetStringValueKind());
    EXPECT_EQ(text->DefaultValue().AsString(), "");
    const VectorValue position = FindValueTypeById(50)->DefaultValue().AsVector();
    // A failed read would give tag 0, so -1 proves that a stored default was read.
    EXPECT_EQ(position.tag, -1);
    EXPECT_EQ(position.x, 0.0f);
}

TEST_F(RegistryTest, UnregisteringEmptiesTheLookups)
{
    // TearDown unregisters once more, so a second call on an empty registry has to be harmless.
    UnregisterValueTypes();
    EXPECT_EQ(ValueTypeCount(), 0u);
    EXPECT_EQ(FindValueTypeById(0), nullptr);
    EXPECT_EQ(FindValueTypeByCode(63), nullptr);
}

}  // namespace
}  // namespace mrv
