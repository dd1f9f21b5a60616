// Variable and bit-variable records decoded from record-packer files: their fields, the
// defaults they report, the base lookup of bit-variables with its refusals, the one bit
// insertion, and every truncation of every record refused with its type, id and reason.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "client/state/tests/VarTestSupport.h"

namespace mrv {
namespace {

using test::DecodedVarTypes;
using test::DecodeVarBitType;
using test::DecodeVarType;

// Table-driven checks that decode one fixture record per row and compare the getters with the
// expected numbers. Domain and id are handed in by the caller; the remaining fields come from the
// record's bytes. For bit-variables a DecodedVarTypes stands in as the lookup: it holds the base
// records, a set of pairs it answers as still loading, and a log of the pairs it was asked for.
// Decode failures are read through a running error count and the last error, so tests take the
// count before a decode and compare the difference afterwards.
class VarTypeTest : public test::VarDefinitionsTest {};

TEST_F(VarTypeTest, FieldsOfEachRecord)
{
    struct Case {
        const char* fixture;
        int32_t valueType;  // -1: none
        int persistence;
        int second;
        int32_t code;
        bool flag;
    };
    // var_code_flag_type1 and var_flag_code_type1 expect the same fields, so the order of the
    // operations inside a record must not matter. A record that says nothing about a field reports
    // 0 for it, and true for the flag.
    const Case cases[] = {
        {"var_empty", -1, 0, 0, 0, true},
        {"var_code_flag_type1", 1, 0, 0, 5, false},
        {"var_flag_code_type1", 1, 0, 0, 5, false},
        {"var_persistence", 0, 2, 1, 0, true},
        {"var_unregistered_type", -1, 0, 0, 65535, true},
        {"var_unknown_ops", 1, 7, 0, 0, true},
        {"var_string", 36, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        auto type = DecodeVarType(c.fixture, 2, 17);
        ASSERT_TRUE(type);
        if (c.valueType < 0) {
            EXPECT_EQ(type->ValueType(), nullptr);
        } else {
            // Must come before the comparison below: if the id were not registered, both sides
            // would be null and the comparison would pass.
            ASSERT_NE(type->ValueType(), nullptr);
            EXPECT_EQ(type->ValueType(), FindValueTypeById(c.valueType));
        }
        EXPECT_EQ(type->Persistence(), c.persistence);
        EXPECT_EQ(type->SecondProperty(), c.second);
        EXPECT_EQ(type->ClientCode(), c.code);
        EXPECT_EQ(type->DefaultFlag(), c.flag);
        EXPECT_EQ(type->Domain(), FindVarDomain(2));
        EXPECT_EQ(type->Id(), 17);
    }
}

TEST_F(VarTypeTest, DefaultsByDomainValueTypeAndFlag)
{
    // When empty is true the value column is not read.
    struct Case {
        int32_t domain;
        const char* fixture;
        bool empty;
        int32_t value;
    };
    // The default depends on three inputs together. With the flag set, type 1 gives -1 in domain 0
    // but 0 in domain 5; clearing the flag turns the -1 of domain 0 into 0. Type 0 gives 0 in
    // domain 0 but -1 in domain 2.
    const Case cases[] = {
        {0, "var_type1", false, -1},           {1, "var_type1", false, -1},
        {0, "var_code_flag_type1", false, 0},  {1, "var_code_flag_type1", false, 0},
        {5, "var_type1", false, 0},            {5, "var_code_flag_type1", false, 0},
        {2, "var_type1", false, -1},           {2, "var_type0", false, -1},
        {0, "var_type0", false, 0},            {1, "var_type0", false, 0},
        {6, "var_type3", false, -1},           {9, "var_type3", false, -1},
        {0, "var_empty", true, 0},             {2, "var_unregistered_type", true, 0},
        {7, "var_empty", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " in domain " + std::to_string(c.domain));
        auto type = DecodeVarType(c.fixture, c.domain, 1);
        ASSERT_TRUE(type);
        // Bound by reference because the empty rows compare addresses; a copy would never be the
        // shared empty object.
        const Variant& value = type->GetDefaultValue();
        if (c.empty) {
            EXPECT_EQ(&value, &Variant::EmptyValue());
            continue;
        }
        EXPECT_EQ(value.Kind(), GetIntValueKind());
        EXPECT_EQ(value.AsInt(), c.value);
    }
    auto text = DecodeVarType("var_string", 0, 1);
    EXPECT_EQ(text->GetDefaultValue().Kind(), GetStringValueKind());
    EXPECT_EQ(text->GetDefaultValue().AsString(), "");
    const VarType orphan(nullptr, 3, nullptr);
    EXPECT_EQ(&orphan.GetDefaultValue(), &Variant::EmptyValue()) << "a record without a domain";
}

class VarBitTypeTest : public test::VarDefinitionsTest {
protected:
    void SetUp() override
    {
        test::VarDefinitionsTest::SetUp();
        // Domain 0 gets ids 1 to 12. Id 13 goes into the loading set below without a record, and
        // 90 is in neither place, which gives the pending and the missing base cases.
        for (int32_t id = 1; id <= 12; ++id) types.Add("var_type1", 0, id);
        // 40000 does not fit a signed 16-bit number, so this base shows that larger ids survive
        // decoding.
        types.Add("var_type0", 5, 40000);
        types.loading.insert({0, 13});
    }
    DecodedVarTypes types;
};

TEST_F(VarBitTypeTest, DecodeAndBaseLookup)
{
    struct Case {
        const char* fixture;
        const ArchiveStatus* status;
        int32_t low;
        int32_t high;
        uint32_t mask;
        int32_t baseDomain;  // -1: no base
        int32_t baseId;
        const char* refusal;  // for Missing
        // The (domain, id) pairs the decode should ask the lookup for, in order. An empty list for
        // a refused record means it was refused without a lookup.
        std::vector<std::pair<int32_t, int32_t>> asked;
    };
    // The mask is as wide as the range and not shifted: bits 3 to 5 are three bits, so 7, and bits
    // 8 to 15 give 0xFF. In rows that are not Ready the numbers from low to baseId are fillers
    // that the loop never compares.
    const Case cases[] = {
        {"bit_range_3_5", ArchiveStatus::Ready, 3, 5, 7u, -1, 0, nullptr, {}},
        {"bit_base_d0_1", ArchiveStatus::Ready, 0, 7, 0xFFu, 0, 1, nullptr, {{0, 1}}},
        {"bit_base_long_id", ArchiveStatus::Ready, 8, 15, 0xFFu, 5, 40000, nullptr, {{5, 40000}}},
        {"bit_full_word", ArchiveStatus::Ready, 0, 31, 0xFFFFFFFFu, 0, 4, nullptr, {{0, 4}}},
        {"bit_top", ArchiveStatus::Ready, 31, 31, 1u, 0, 4, nullptr, {{0, 4}}},
        {"bit_unknown_ops", ArchiveStatus::Ready, 1, 2, 3u, -1, 0, nullptr, {}},
        {"bit_domain3", ArchiveStatus::Missing, 0, 0, 1u, -1, 0, "domain not registered", {}},
        {"bit_base_minus_one", ArchiveStatus::Missing, 0, 0, 1u, -1, 0, "base variable type missing", {{0, -1}}},
        {"bit_missing_base", ArchiveStatus::Missing, 0, 0, 1u, -1, 0, "base variable type missing", {{0, 90}}},
        {"bit_pending_base", ArchiveStatus::Pending, 0, 0, 1u, -1, 0, nullptr, {{0, 13}}},
        {"bit_high_below_low", ArchiveStatus::Missing, 0, 0, 1u, -1, 0, "high below low", {}},
        {"bit_high_above_31", ArchiveStatus::Missing, 0, 0, 1u, -1, 0, "above bit 31", {}},
    };
    const size_t domainEntries = GetVarDomainMap().Count();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // The lookup is shared by the rows, so its log has to be emptied or the previous row's
        // questions would be compared again.
        types.asked.clear();
        const uint64_t errors = DefinitionDecodeErrorCount();
        const ArchiveStatus* status = nullptr;
        auto bits = DecodeVarBitType(c.fixture, 21, &types, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(types.asked, c.asked);
        // Pending is not an error: a record waiting for its base leaves the count alone, while a
        // refusal adds exactly one.
        EXPECT_EQ(DefinitionDecodeErrorCount() - errors, c.status == ArchiveStatus::Missing ? 1u : 0u);
        if (c.status == ArchiveStatus::Missing) {
            const RecordDecodeError& error = LastDefinitionDecodeError();
            EXPECT_EQ(error.type, "VarBitType");
            EXPECT_EQ(error.id, 21);
            EXPECT_NE(error.reason.find(c.refusal), std::string::npos) << error.Text();
            continue;
        }
        if (c.status != ArchiveStatus::Ready) continue;
        EXPECT_EQ(bits->LowBit(), c.low);
        EXPECT_EQ(bits->HighBit(), c.high);
        EXPECT_EQ(bits->Bits().Mask(), c.mask);
        if (c.baseDomain < 0) {
            EXPECT_FALSE(bits->Base());
        } else {
            ASSERT_TRUE(bits->Base());
            // Compares pointers, not contents. The extra parentheses keep the comma inside the
            // braces from being taken as a macro argument separator.
            EXPECT_EQ(bits->Base(), (types.types[{c.baseDomain, c.baseId}])) << "the looked-up record itself";
        }
    }
    EXPECT_EQ(GetVarDomainMap().Count(), domainEntries) << "an unregistered domain number adds no entry";
}

TEST_F(VarBitTypeTest, BaseKeptAliveAndNoLookupRefused)
{
    auto bits = DecodeVarBitType("bit_base_d0_1", 2, &types);
    // A weak pointer watches the base without keeping it alive, so the two checks below see the
    // ownership of the bit-variable alone.
    std::weak_ptr<const VarType> base = bits->Base();
    types.types.clear();
    EXPECT_FALSE(base.expired()) << "the bit-variable holds its base";
    bits.reset();
    EXPECT_TRUE(base.expired());

    const ArchiveStatus* status = nullptr;
    // A refused decode still hands back an object, here one without a base, so callers have to go
    // by the status and not by the pointer.
    auto orphan = DecodeVarBitType("bit_base_d0_1", 3, nullptr, &status);
    EXPECT_EQ(status, ArchiveStatus::Missing);
    EXPECT_FALSE(orphan->Base());
    EXPECT_EQ(DecodeVarBitType("bit_range_3_5", 4, nullptr, &status)->HighBit(), 5) << "op 2 needs no lookup";
}

TEST_F(VarBitTypeTest, InsertBitsAndExtract)
{
    struct Case {
        const char* fixture;
        int32_t base;
        int32_t value;
        int32_t result;
        bool fitted;
    };
    // Results from python3 over the same rule (shifts in 0..31, 0 <= value <= mask, and any
    // value in a full word).
    const Case cases[] = {
        {"bit_range_3_5", 0, 5, 40, true},
        {"bit_range_3_5", -1, 0, -57, true},
        {"bit_range_3_5", 0x12345678, 8, 0x12345678, false},
        {"bit_range_3_5", 0x12345678, -1, 0x12345678, false},
        {"bit_base_long_id", 0x12345678, 0xAB, 305441656, true},
        {"bit_base_d0_1", -1, 0, -256, true},
        {"bit_full_word", 5, -2, -2, true},
        {"bit_full_word", 7, INT_MIN, INT_MIN, true},
        {"bit_top", 0, 1, INT_MIN, true},
        {"bit_top", 0, 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(c.base) + " <- " + std::to_string(c.value));
        auto bits = DecodeVarBitType(c.fixture, 1, &types);
        // Starts as the opposite of the expected answer, so the check fails if InsertBits leaves
        // it unwritten.
        bool fitted = !c.fitted;
        // Row one: 5 goes to bits 3 to 5, 5 << 3 = 40. Row two clears those bits of -1: -1 - 56 =
        // -57. The value 8 is above the mask 7, so the base comes back unchanged and fitted is
        // false.
        const int32_t result = VarBitType::InsertBits(c.base, c.value, *bits, &fitted);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(fitted, c.fitted);
        // The fitted pointer is optional; the result must be the same without it.
        EXPECT_EQ(VarBitType::InsertBits(c.base, c.value, *bits, nullptr), c.result);
        if (c.fitted) {
            EXPECT_EQ(bits->Bits().Extract(result), c.value);
        }
    }
}

// Every cut of every record file is refused and the error names the type, id and reason.
TEST_F(VarBitTypeTest, EveryTruncationRefused)
{
    // The other tests want these three ids pending or absent. Here they get records, so a cut
    // fixture that names one has a record in the lookup.
    types.Add("var_type1", 0, 13);
    types.Add("var_type1", 0, 90);
    types.Add("var_type1", 0, -1);
    std::vector<std::string> fixtures;
    // The fixtures are collected from the directory, so a new var_ or bit_ record file is covered
    // without a change here.
    for (const auto& f : std::filesystem::directory_iterator(MRV_RECORD_FIXTURES)) {
        const std::string name = f.path().stem().string();
        if (name.rfind("var_", 0) == 0 || name.rfind("bit_", 0) == 0) fixtures.push_back(name);
    }
    // Guards against an empty or wrong directory, with which the loop below would pass without
    // checking anything.
    ASSERT_GE(fixtures.size(), 20u);
    for (const std::string& fixture : fixtures) {
        const std::vector<uint8_t> bytes = test::ReadFixture(fixture);
        const bool isVar = fixture.rfind("var_", 0) == 0;
        // Starts with an empty packet and stops one byte short of the whole record, which may be
        // valid.
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            SCOPED_TRACE(fixture + " cut to " + std::to_string(cut));
            PacketT packet = test::PacketOf(bytes, cut);
            const uint64_t errors = DefinitionDecodeErrorCount();
            const ArchiveStatus* status = nullptr;
            if (isVar) {
                // The id changes with the cut, 1003 for three bytes, so an error left over from
                // the previous cut cannot satisfy the id check.
                VarType type(nullptr, 1000 + int32_t(cut), FindVarDomain(0));
                status = type.Decode(packet);
            } else {
                VarBitType bits(nullptr, 1000 + int32_t(cut), &types);
                status = bits.Decode(packet);
            }
            EXPECT_EQ(status, ArchiveStatus::Missing);
            EXPECT_EQ(DefinitionDecodeErrorCount() - errors, 1u);
            const RecordDecodeError& error = LastDefinitionDecodeError();
            EXPECT_EQ(error.type, isVar ? "VarType" : "VarBitType");
            EXPECT_EQ(error.id, 1000 + int32_t(cut));
            EXPECT_FALSE(error.reason.empty());
            // The read position must stay within the cut even after a failed read.
            EXPECT_LE(packet.position, cut) << "nothing read past the end";
        }
    }
}

}  // namespace
}  // namespace mrv
