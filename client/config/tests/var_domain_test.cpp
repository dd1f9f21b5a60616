// Domain descriptors: the defaults they give, their map, and what unregistering leaves.
#include <gtest/gtest.h>

#include "client/config/VarDomainDescriptor.h"
#include "client/config/tests/VarDomainTestSupport.h"
#include "client/values/ScriptValueType.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

using VarDomainTest = test::VarDefinitionsTest;

TEST_F(VarDomainTest, DefaultsByDomainValueTypeAndFlag)
{
    struct Case {
        int32_t domain;
        int32_t valueType;
        bool flag;
        int32_t value;
    };
    // The flag matters for some pairs and not for others: domain 0 with type 1 gives -1 or 0 by
    // the flag, domain 5 gives 0 both ways, and domain 9 with type 3 gives -1 although the flag is
    // false.
    const Case cases[] = {
        {0, 1, true, -1}, {1, 1, true, -1}, {0, 1, false, 0}, {1, 1, false, 0},
        {5, 1, true, 0},  {5, 1, false, 0}, {2, 0, true, -1}, {0, 0, true, 0},
        {1, 0, true, 0},  {2, 1, true, -1}, {2, 0, false, 0}, {6, 3, true, -1},
        {9, 3, false, -1}, {7, 126, true, 0}, {0, 23, true, -1},
    };
    for (const Case& c : cases) {
        const VarDomainDescriptor* domain = FindVarDomain(c.domain);
        ASSERT_NE(domain, nullptr) << c.domain;
        const Variant& value = domain->GetDefaultValue(FindValueTypeById(c.valueType), c.flag);
        EXPECT_EQ(value.Kind(), GetIntValueKind()) << c.domain << "/" << c.valueType << "/" << c.flag;
        EXPECT_EQ(value.AsInt(), c.value) << c.domain << "/" << c.valueType << "/" << c.flag;
    }
    for (int32_t d : {0, 1, 2, 5, 6, 7, 9}) {
        // Without a value type each domain returns the one shared empty value, which the address
        // comparison proves; a fresh empty Variant would not pass.
        EXPECT_EQ(&FindVarDomain(d)->GetDefaultValue(nullptr, true), &Variant::EmptyValue()) << d;
    }
    EXPECT_EQ(FindVarDomain(3), nullptr);
    EXPECT_EQ(FindVarDomain(9)->TypeOrdinal(), 80);
    EXPECT_EQ(FindVarDomain(7)->SecondFlag(), 0);
    EXPECT_EQ(FindVarDomain(1)->FirstFlag(), 0);
}

TEST_F(VarDomainTest, SecondRegistrationKeepsTheFirstAndUnregisteringEmptiesEntries)
{
    // The pointer is kept to show that registering twice does not replace descriptors that callers
    // may already hold.
    const VarDomainDescriptor* first = FindVarDomain(5);
    RegisterVarDomains();
    EXPECT_EQ(FindVarDomain(5), first);
    // A reader's lookup of an unregistered number leaves an entry without a descriptor.
    EXPECT_EQ(GetVarDomainMap().FindOrInsert(3).node->value, nullptr);
    UnregisterVarDomains();
    size_t withDescriptor = 0;
    // Counts descriptors rather than nodes, because unregistering may leave nodes in the map with
    // a null value. FindVarDomain has to report such a node as absent.
    GetVarDomainMap().ForEach([&](auto& node) { withDescriptor += node.value != nullptr; });
    EXPECT_EQ(withDescriptor, 0u);
    for (int32_t d : {0, 1, 2, 5, 6, 7, 9}) EXPECT_EQ(FindVarDomain(d), nullptr) << d;
    RegisterVarDomains();
    EXPECT_NE(FindVarDomain(5), nullptr);
    EXPECT_EQ(FindVarDomain(5)->Domain(), 5);
}

TEST(VarDomainMapGrowth, BucketsAfterEachInsertion)
{
    VarDomainMap map;
    // Bucket counts after one to six new keys: the third insertion takes the table from 2 to 5 and
    // the sixth from 5 to 11, so it grows when the entries would outnumber the buckets.
    const size_t expected[] = {2, 2, 5, 5, 5, 11};
    for (size_t i = 0; i < 6; ++i) {
        ASSERT_TRUE(map.FindOrInsert(uint32_t(i)).inserted);
        EXPECT_EQ(map.BucketCount(), expected[i]) << i + 1;
    }
}

}  // namespace
}  // namespace mrv
