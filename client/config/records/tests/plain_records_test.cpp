// Tables, rows, column indexes, enumerations, movement animation sets and ground records as
// the definition manager serves them: record and index files from the record packer, packed
// by the content packer and fetched from the loopback content server through the archive
// store. Expected values come from the record tables and the formats (hand computations noted
// beside them).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <string>
#include <vector>

#include "client/config/records/DbCell.h"
#include "client/config/records/DbColumnIndex.h"
#include "client/config/records/DbRecords.h"
#include "client/config/records/EnumType.h"
#include "client/config/records/GroundTypes.h"
#include "client/config/records/MoveAnimSetType.h"
#include "client/config/records/tests/PlainRecordsServed.h"
#include "client/values/ValueKind.h"
#include "core/math/Colour.h"
#include "core/math/Noise.h"

namespace mrv {
namespace {

using test::Int;
using test::PlainRecordsServed;

Variant Long(int64_t v)
{
    Variant out;
    out.SetInt64(v);
    return out;
}
Variant Text(const char* v)
{
    Variant out;
    out.AssignStringView(v);
    return out;
}
Variant Vector(int32_t tag, float x, float y, float z)
{
    Variant out;
    out.AssignVector({tag, x, y, z});
    return out;
}

std::vector<int32_t> Ids(const std::vector<const ScriptValueType*>& types)
{
    std::vector<int32_t> ids;
    for (const ScriptValueType* t : types) ids.push_back(t->Id());
    return ids;
}

// A printable form of a value list, to compare with the expected one.
std::string Show(const std::vector<Variant>& values)
{
    std::string out;
    for (const Variant& v : values) {
        if (!out.empty()) out += ", ";
        if (v.Kind() == GetIntValueKind()) {
            out += std::to_string(v.AsInt());
        } else if (v.Kind() == GetLongValueKind()) {
            out += std::to_string(v.AsInt64()) + "L";
        } else if (v.Kind() == GetStringValueKind()) {
            out += "\"" + std::string(v.AsString()) + "\"";
        } else if (v.Kind() == GetRecordValueKind()) {
            const VectorValue x = v.AsVector();
            out += "<" + std::to_string(x.tag) + " " + std::to_string(int(x.x)) + " " + std::to_string(int(x.y)) +
                   " " + std::to_string(int(x.z)) + ">";
        } else {
            out += "none";
        }
    }
    return out;
}

class PlainRecordsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(PlainRecordsServed::Get(), nullptr); }

    template <typename T>
    static std::shared_ptr<T> Ready(const std::vector<std::string>& names, const std::string& name)
    {
        const ArchiveStatus* status = nullptr;
        std::shared_ptr<T> record = PlainRecordsServed::Record<T>(test::IdOf(names, name), &status);
        EXPECT_EQ(status, ArchiveStatus::Ready) << name;
        EXPECT_TRUE(record) << name;
        return record;
    }
    static std::shared_ptr<DbTableType> Table(const char* name) { return Ready<DbTableType>(test::DbTableFixtures(), name); }
    static std::shared_ptr<DbRowType> Row(const char* name) { return Ready<DbRowType>(test::DbRowFixtures(), name); }
    static std::shared_ptr<EnumType> Enum(const char* name) { return Ready<EnumType>(test::EnumFixtures(), name); }
    static std::shared_ptr<MoveAnimSetType> MoveSet(const char* name)
    {
        return Ready<MoveAnimSetType>(test::MoveAnimFixtures(), name);
    }
    // The index file of table 2 (file 0 the table, file c + 1 column c) as the manager holds it.
    static DbColumnIndex Index(uint32_t file)
    {
        const GroupTable& archive = PlainRecordsServed::Get()->manager->CopiedGroups(1);
        EXPECT_GT(archive.groups.size(), 2u);
        PacketT bytes = archive.groups.at(2).at(file);
        return DbColumnIndex(bytes, int32_t(file));
    }
};

TEST_F(PlainRecordsTest, TablesKeepTheirColumnTypesAndOnlyTheDefaultsTheyCarry)
{
    const auto plain = Table("dbtable_no_defaults");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->ColumnCount(), 3u);
    EXPECT_EQ(Ids(plain->GetColumnTypes(0)), std::vector<int32_t>{0});
    EXPECT_EQ(Ids(plain->GetColumnTypes(1)), (std::vector<int32_t>{36, 49}));
    EXPECT_TRUE(plain->GetColumnTypes(2).empty());
    EXPECT_TRUE(plain->GetColumnTypes(3).empty()) << "beyond the columns";
    EXPECT_TRUE(plain->columnDefaults.empty()) << "no column with bit 7";
    for (uint32_t c = 0; c < 4; ++c) EXPECT_FALSE(plain->HasColumnDefaults(c)) << c;

    const auto typeless = Table("dbtable_typeless");
    ASSERT_TRUE(typeless);
    EXPECT_EQ(typeless->ColumnCount(), 4u);
    for (uint32_t c = 0; c < 4; ++c) EXPECT_TRUE(typeless->GetColumnTypes(c).empty()) << c;

    const auto defaults = Table("dbtable_defaults");
    ASSERT_TRUE(defaults);
    ASSERT_EQ(defaults->columnDefaults.size(), 3u) << "sized to the column count";
    ASSERT_TRUE(defaults->HasColumnDefaults(0));
    EXPECT_EQ(Show(defaults->GetColumnDefaults(0)), "11, 12");
    EXPECT_FALSE(defaults->HasColumnDefaults(1));
    EXPECT_EQ(Ids(defaults->GetColumnTypes(1)), (std::vector<int32_t>{0, 36}));
    ASSERT_TRUE(defaults->HasColumnDefaults(2));
    EXPECT_EQ(Show(defaults->GetColumnDefaults(2)), "<1 2 -1 0>");

    const auto types = Table("dbtable_types");
    ASSERT_TRUE(types);
    EXPECT_EQ(Ids(types->GetColumnTypes(0)), (std::vector<int32_t>{0, 36, 49, 50}));
    EXPECT_EQ(Ids(types->GetColumnTypes(1)), std::vector<int32_t>{0});

    const auto relisted = Table("dbtable_relisted");
    ASSERT_TRUE(relisted);
    EXPECT_EQ(Ids(relisted->GetColumnTypes(0)), (std::vector<int32_t>{0, 0}));
    EXPECT_FALSE(relisted->HasColumnDefaults(0)) << "the defaults of the first entry went with its types";
}

TEST_F(PlainRecordsTest, RowsHoldTheirTuplesAndTheirTable)
{
    const auto own = Row("dbrow_own");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->tableId, 2);
    ASSERT_TRUE(own->HasColumnValues(0));
    EXPECT_EQ(Show(own->GetColumnValues(0)), "5, 6, 7");
    ASSERT_TRUE(own->HasColumnValues(1));
    EXPECT_EQ(Show(own->GetColumnValues(1)), "1, \"a\", 2, \"b\"");
    EXPECT_EQ(Ids(own->columnTypes[1]), (std::vector<int32_t>{0, 36}));
    EXPECT_FALSE(own->HasColumnValues(2));
    EXPECT_FALSE(own->HasColumnValues(3)) << "beyond the columns";

    const auto empty = Row("dbrow_empty_col");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->HasColumnValues(0)) << "tuple count 0 stores nothing";
    EXPECT_EQ(empty->tableId, 5);

    const auto noTable = Row("dbrow_no_table");
    ASSERT_TRUE(noTable);
    EXPECT_EQ(noTable->tableId, 0) << "a row without op 4 keeps the initial 0";
    EXPECT_EQ(noTable->columnValues.size(), 1u);

    const auto big = Row("dbrow_big_table");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->tableId, 300) << "LEB128 AC 02";
    ASSERT_TRUE(big->HasColumnValues(254));
    EXPECT_EQ(Show(big->GetColumnValues(254)), "-3");

    const auto vector = Row("dbrow_vector");
    ASSERT_TRUE(vector);
    ASSERT_TRUE(vector->HasColumnValues(0));
    // 01 00000002 FFFFFFFF 00000000
    EXPECT_EQ(Show(vector->GetColumnValues(0)), "<1 2 -1 0>");
}

TEST_F(PlainRecordsTest, AVectorValueKeepsIntegersBeyondAFloatsAndWritesBackItsBytes)
{
    // 07 01000001 80000000 7FFFFFFF: 2^24 + 1 = 16777217 is the first integer a float loses.
    const auto wide = Row("dbrow_vector_wide");
    ASSERT_TRUE(wide);
    ASSERT_TRUE(wide->HasColumnValues(0));
    const std::vector<Variant>& values = wide->GetColumnValues(0);
    ASSERT_EQ(values.size(), 1u);
    ASSERT_EQ(values[0].Kind(), GetRecordValueKind());
    const RecordValue read = values[0].AsRecord();
    EXPECT_EQ(read.tag, 7);
    EXPECT_EQ(read.first, 16777217);
    EXPECT_EQ(read.second, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(read.third, std::numeric_limits<int32_t>::max());

    // Written back through the record kind, and read again from those bytes.
    PacketT out(13);
    ASSERT_TRUE(GetRecordValueKind()->WriteValue(values[0], out));
    const std::vector<uint8_t> expected = {0x07, 0x01, 0x00, 0x00, 0x01, 0x80, 0x00,
                                           0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<uint8_t>(out.Data(), out.Data() + out.Size()), expected);
    out.position = 0;
    Variant again;
    ASSERT_TRUE(GetRecordValueKind()->ReadValue(again, out));
    EXPECT_TRUE(again == values[0]);
}

TEST_F(PlainRecordsTest, TablesAndRowsOutsideTheDataModelAreRefused)
{
    const struct {
        bool table;
        const char* name;
    } refused[] = {{true, "dbtable_col_beyond"}, {true, "dbtable_unregistered"},
                   {false, "dbrow_col_beyond"}, {false, "dbrow_unregistered"}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        const ArchiveStatus* status = nullptr;
        const bool present =
            r.table ? bool(PlainRecordsServed::Record<DbTableType>(test::IdOf(test::DbTableFixtures(), r.name), &status))
                    : bool(PlainRecordsServed::Record<DbRowType>(test::IdOf(test::DbRowFixtures(), r.name), &status));
        EXPECT_FALSE(present);
        EXPECT_EQ(status, ArchiveStatus::Missing);
    }
}

TEST_F(PlainRecordsTest, TheCellRuleTakesTheTableFromTheReference)
{
    auto* rows = PlainRecordsServed::List<DbRowType>();
    auto* tables = PlainRecordsServed::List<DbTableType>();
    ASSERT_TRUE(rows && tables);
    const int32_t own = test::IdOf(test::DbRowFixtures(), "dbrow_own");
    const int32_t empty = test::IdOf(test::DbRowFixtures(), "dbrow_empty_col");
    const struct {
        int32_t row;
        uint32_t table, column;
        int32_t tuple;
        DbCellStatus status;
        const char* values;
        uint32_t count;  // the counting rule's answer (NoColumn when the column is beyond the table)
    } cases[] = {
        {own, 2, 0, 0, DbCellStatus::Ready, "5", 3},
        {own, 2, 0, 2, DbCellStatus::Ready, "7", 3},
        {own, 2, 0, 3, DbCellStatus::TupleBeyond, "", 3},
        {own, 2, 0, -1, DbCellStatus::TupleBeyond, "", 3},
        {own, 2, 1, 1, DbCellStatus::Ready, "2, \"b\"", 2},
        // Table 5's column 1 has one element: four values are four tuples.
        {own, 5, 1, 1, DbCellStatus::Ready, "\"a\"", 4},
        // The row names table 5, the reference table 2: table 2's defaults apply.
        {empty, 2, 0, 1, DbCellStatus::Ready, "12", 2},
        // Neither row values nor defaults: the type defaults, whatever the tuple.
        {empty, 5, 0, 9, DbCellStatus::Ready, "0, \"\", -1L, <-1 0 0 0>", 0},
        {empty, 5, 0, -4, DbCellStatus::Ready, "0, \"\", -1L, <-1 0 0 0>", 0},
        // A typeless column: no cell to read, no tuple to count.
        {own, 1, 2, 0, DbCellStatus::NoColumn, "", 0},
        {own, 1, 9, 0, DbCellStatus::NoColumn, "", UINT32_MAX},
        {own, 99, 0, 0, DbCellStatus::Missing, "", UINT32_MAX},
        {99, 2, 0, 0, DbCellStatus::Missing, "", UINT32_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " table " + std::to_string(c.table) + " column " +
                     std::to_string(c.column) + " tuple " + std::to_string(c.tuple));
        std::vector<Variant> values;
        const DbColumnRef ref = MakeDbColumnRef(c.table, c.column, 3);
        EXPECT_EQ(ReadDbCell(*rows, *tables, c.row, ref, c.tuple, values), c.status);
        EXPECT_EQ(Show(values), c.values);
        uint32_t count = 77;
        const DbCellStatus counted = CountDbCellTuples(*rows, *tables, c.row, ref, count);
        if (c.count == UINT32_MAX) {
            EXPECT_NE(counted, DbCellStatus::Ready);
        } else {
            EXPECT_EQ(counted, DbCellStatus::Ready);
            EXPECT_EQ(count, c.count);
        }
    }
}

std::vector<std::string> Keys(const DbKeyIndex& sub)
{
    std::vector<std::string> keys;
    for (const DbIndexEntry& e : sub.entries) keys.push_back(Show({e.key}));
    return keys;
}

TEST_F(PlainRecordsTest, ColumnIndexesSortTheirKeysAndFindOnlyEqualOnes)
{
    const DbColumnIndex table = Index(0);
    EXPECT_EQ(table.Find(Int(0), 0), (std::vector<int32_t>{0, 1, 6}));

    const DbColumnIndex ints = Index(1);
    ASSERT_EQ(ints.SubIndexes().size(), 1u);
    EXPECT_EQ(Keys(ints.SubIndexes()[0]),
              (std::vector<std::string>{"-2147483648", "-5", "3", "7", "2147483647"})) << "signed, -5 once";
    EXPECT_EQ(ints.Find(Int(-5), 0), (std::vector<int32_t>{4, 5})) << "the second row list";
    EXPECT_EQ(ints.Find(Int(3), 0), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(ints.Find(Int(INT_MIN), 0), std::vector<int32_t>{8});
    EXPECT_EQ(ints.Find(Int(INT_MAX), 0), std::vector<int32_t>{3});
    EXPECT_TRUE(ints.Find(Int(4), 0).empty());
    EXPECT_TRUE(ints.Find(Int(8), 0).empty()) << "beyond the last key";
    EXPECT_TRUE(ints.Find(Int(3), 1).empty()) << "beyond the sub-indexes";
    EXPECT_TRUE(ints.Find(Text("3"), 0).empty()) << "a key of another kind";

    const DbColumnIndex strings = Index(2);
    ASSERT_EQ(strings.SubIndexes().size(), 2u);
    EXPECT_EQ(strings.Find(Int(1), 0), std::vector<int32_t>{0});
    EXPECT_EQ(Keys(strings.SubIndexes()[1]), (std::vector<std::string>{"\"ab\"", "\"abc\"", "\"b\"", "\"caf\xC3\xA9\""}));
    EXPECT_EQ(strings.Find(Text("ab"), 1), std::vector<int32_t>{1});
    EXPECT_EQ(strings.Find(Text("abc"), 1), std::vector<int32_t>{2});
    EXPECT_EQ(strings.Find(Text("caf\xC3\xA9"), 1), std::vector<int32_t>{4});
    EXPECT_TRUE(strings.Find(Text("a"), 1).empty());
    EXPECT_TRUE(strings.Find(Text("abcd"), 1).empty());

    const DbColumnIndex vectors = Index(3);
    ASSERT_EQ(vectors.SubIndexes().size(), 1u);
    EXPECT_EQ(Keys(vectors.SubIndexes()[0]), std::vector<std::string>{"<1 2 -1 0>"}) << "the first key stays";
    EXPECT_EQ(vectors.Find(Vector(7, 7, 7, 7), 0), (std::vector<int32_t>{3, 4})) << "the last rows, for any key";
    EXPECT_EQ(vectors.Find(Vector(1, 2, -1, 0), 0), (std::vector<int32_t>{3, 4}));

    const DbColumnIndex longs = Index(5);
    EXPECT_EQ(Keys(longs.SubIndexes().at(0)),
              (std::vector<std::string>{"-9223372036854775808L", "-1L", "5L"}));
    EXPECT_EQ(longs.Find(Long(-1), 0), std::vector<int32_t>{1});
    EXPECT_TRUE(longs.Find(Long(0), 0).empty());

    const DbColumnIndex none = Index(6);
    ASSERT_EQ(none.SubIndexes().size(), 1u);
    const std::vector<int32_t>& first = none.Find(Int(1), 0);
    const std::vector<int32_t>& second = ints.Find(Int(1000), 0);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(&first, &second) << "one shared empty list";
    EXPECT_EQ(&first, &DbColumnIndex::EmptyRows());

    const DbColumnIndex bad = Index(7);
    EXPECT_TRUE(bad.Refused());
    EXPECT_TRUE(bad.SubIndexes().empty());
    EXPECT_EQ(bad.Refusal().type, "DbColumnIndex");
    EXPECT_EQ(bad.Refusal().id, 7);
    EXPECT_EQ(bad.Refusal().offset, 9u) << "02, then 00 01 00000001 01 01: kind 4 at offset 9";
    EXPECT_TRUE(bad.Find(Int(1), 0).empty());
}

TEST_F(PlainRecordsTest, DenseEnumerationsAnswerFromTheirSlotsOnly)
{
    const auto dense = Enum("enum_dense_int");
    ASSERT_TRUE(dense);
    EXPECT_EQ(dense->denseValues.size(), 4u);
    EXPECT_EQ(dense->entries.Count(), 2u) << "the op 6 entries are there";
    EXPECT_EQ(dense->entryCount, 2);
    const struct {
        int32_t key;
        bool found;
        int32_t value;
    } lookups[] = {{1, true, 10}, {3, true, 30}, {0, false, 0}, {2, false, 0}, {4, false, 0}, {-1, false, 0}};
    for (const auto& l : lookups) {
        bool found = true;
        const Variant& value = dense->GetValue(l.key, found);
        EXPECT_EQ(found, l.found) << l.key;
        if (l.found) {
            EXPECT_EQ(value.AsInt(), l.value) << l.key;
        } else {
            EXPECT_EQ(&value, &Variant::EmptyValue()) << l.key;
        }
    }
    EXPECT_EQ(dense->GetValueOrDefault(4).AsInt(), 0) << "the integer default";

    const auto keys = Enum("enum_dense_keys");
    ASSERT_TRUE(keys);
    const EnumType::KeyList* list = nullptr;
    ASSERT_TRUE(keys->FindKeysByValue(Int(7), &list));
    EXPECT_EQ(Show(*list), "0, 1, 4");
    EXPECT_EQ(keys->CountKeysOf(Int(7)), 3);
    EXPECT_EQ(keys->CountKeysOf(Int(8)), 1);
    EXPECT_EQ(keys->CountKeysOf(Int(9)), 0);
    ASSERT_NE(keys->KeyOf(Int(7), 2), nullptr);
    EXPECT_EQ(keys->KeyOf(Int(7), 2)->AsInt(), 4);
    EXPECT_EQ(keys->KeyOf(Int(7), 3), nullptr);
    EXPECT_EQ(keys->KeyOf(Int(7), -1), nullptr);

    const auto second = Enum("enum_second_dense");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->denseValues.size(), 3u) << "the first array stays";
    bool found = false;
    EXPECT_EQ(second->GetValue(2, found).AsInt(), 2);
    EXPECT_TRUE(found);
    EXPECT_EQ(second->GetValue(0, found).AsInt(), 1);

    const ArchiveStatus* status = nullptr;
    EXPECT_FALSE(PlainRecordsServed::Record<EnumType>(test::IdOf(test::EnumFixtures(), "enum_dense_beyond"), &status));
    EXPECT_EQ(status, ArchiveStatus::Missing) << "index 2 of capacity 2";
}

TEST_F(PlainRecordsTest, SparseEnumerationsKeepTheLaterValueAndTheirMapOrder)
{
    const auto repeat = Enum("enum_sparse_repeat");
    ASSERT_TRUE(repeat);
    bool found = false;
    EXPECT_EQ(repeat->GetValue(5, found).AsInt(), 2);
    EXPECT_TRUE(found);
    EXPECT_EQ(repeat->entries.Count(), 2u);
    EXPECT_EQ(repeat->entryCount, 3) << "the count as read";
    repeat->GetValue(7, found);
    EXPECT_FALSE(found);

    // Keys 3, 1, 8 (value 1) and 2 (value 2): two buckets hold 3 and then 1 (bucket 1); the
    // third entry grows the map to five buckets (3 / 1.0 above 2, 2 x 2.0 = 4, the next prime
    // 5) with 1 in bucket 1 and 3 in bucket 3, then 8 goes to the front of bucket 3; 2 goes to
    // bucket 2. Walked by bucket: 1, 2, 8, 3.
    const auto order = Enum("enum_sparse_order");
    ASSERT_TRUE(order);
    EXPECT_EQ(order->entries.BucketCount(), 5u);
    const EnumType::KeyList* list = nullptr;
    ASSERT_TRUE(order->FindKeysByValue(Int(1), &list));
    EXPECT_EQ(Show(*list), "1, 8, 3");
    ASSERT_TRUE(order->FindKeysByValue(Int(2), &list));
    EXPECT_EQ(Show(*list), "2");
    EXPECT_FALSE(order->FindKeysByValue(Int(3), &list));

    const auto strings = Enum("enum_strings");
    ASSERT_TRUE(strings);
    ASSERT_NE(strings->keyType, nullptr);
    EXPECT_EQ(strings->keyType->Id(), 0);
    ASSERT_NE(strings->valueType, nullptr);
    EXPECT_EQ(strings->valueType->Id(), 36);
    EXPECT_EQ(strings->GetValueOrDefault(20).AsString(), "b");
    EXPECT_EQ(strings->GetValueOrDefault(21).AsString(), "none") << "the string default";
    EXPECT_EQ(strings->CountKeysOf(Text("caf\xC3\xA9")), 2);
    const Variant* k0 = strings->KeyOf(Text("caf\xC3\xA9"), 0);
    const Variant* k1 = strings->KeyOf(Text("caf\xC3\xA9"), 1);
    ASSERT_TRUE(k0 && k1);
    EXPECT_EQ(k0->AsInt() + k1->AsInt(), 40) << "keys 10 and 30";
    EXPECT_EQ(strings->CountKeysOf(Int(10)), 0) << "an integer is not a text";

    const auto noEntries = Enum("enum_no_entries");
    ASSERT_TRUE(noEntries);
    EXPECT_EQ(noEntries->entryCount, 0);
    EXPECT_EQ(noEntries->GetValue(1, found).AsInt(), 5);
    EXPECT_TRUE(found) << "the entry is there";
    EXPECT_FALSE(noEntries->FindKeysByValue(Int(5), &list)) << "but with a count of 0 no key carries it";
    EXPECT_EQ(noEntries->CountKeysOf(Int(5)), 0);
    EXPECT_EQ(noEntries->KeyOf(Int(5), 0), nullptr);
}

TEST_F(PlainRecordsTest, EnumerationDefaultsTypesAndEmptyStrings)
{
    const auto op5 = Enum("enum_op5_empty");
    ASSERT_TRUE(op5);
    EXPECT_EQ(op5->stringDefault.AsString(), "");
    EXPECT_EQ(op5->integerDefault.AsInt(), 7) << "op 4 read right after the empty string";
    bool found = false;
    const Variant& empty = op5->GetValue(1, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(empty.Kind(), GetStringValueKind());
    EXPECT_EQ(empty.AsString(), "");

    const auto op7 = Enum("enum_op7_empty");
    ASSERT_TRUE(op7);
    EXPECT_EQ(op7->integerDefault.AsInt(), 8);
    const Variant& slot = op7->GetValue(0, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(slot.Kind(), GetStringValueKind());

    const auto plain = Enum("enum_no_defaults");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->integerDefault.AsInt(), 0);
    EXPECT_EQ(plain->integerDefault.Kind(), GetIntValueKind());
    EXPECT_EQ(plain->stringDefault.AsString(), "");
    EXPECT_EQ(plain->stringDefault.Kind(), GetStringValueKind());
    EXPECT_EQ(plain->keyType->Id(), 0);
    EXPECT_EQ(plain->valueType->Id(), 36);
    EXPECT_EQ(&plain->GetValueOrDefault(3), &plain->stringDefault) << "a string enumeration";

    const auto unregistered = Enum("enum_unregistered");
    ASSERT_TRUE(unregistered);
    EXPECT_EQ(unregistered->keyType, nullptr) << "id 2 is not registered";
    ASSERT_NE(unregistered->valueType, nullptr);
    EXPECT_EQ(unregistered->valueType->Id(), 36);
}

// The shared generator from its start state; its draws from 123456789 (python3, with the
// generator's formula) are 7812, 8096, 32588.
class MoveSetDraws {
public:
    MoveSetDraws() { SharedLcg30().state = 123456789u; }
    // How many draws were made since the last call.
    int Taken()
    {
        int n = 0;
        Lcg30 probe{123456789u, SharedLcg30().multiplier};
        while (probe.state != SharedLcg30().state && n < 100) {
            probe.state = (MulMod30(probe.state, probe.multiplier) + 1) & 0x3FFFFFFFu;
            ++n;
        }
        SharedLcg30().state = 123456789u;
        return n;
    }
};

TEST_F(PlainRecordsTest, MovementSetsPickWithTheSharedGenerator)
{
    MoveSetDraws draws;
    const auto primary = MoveSet("moveanim_primary");
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->PickAnimation(-1), 300);
    EXPECT_EQ(primary->PickAnimation(10), 300);
    EXPECT_EQ(draws.Taken(), 0) << "no draw with the primary animation";

    // Total 4: draw x 4 >> 15 is 0, 0 and 3 (below 1: the first; 3 - 1 below 3: the second).
    const auto weights = MoveSet("moveanim_weights");
    ASSERT_TRUE(weights);
    EXPECT_EQ(weights->totalWeight, 4);
    EXPECT_EQ(weights->PickAnimation(-1), 100);
    EXPECT_EQ(weights->PickAnimation(-1), 100);
    EXPECT_EQ(weights->PickAnimation(-1), 200);
    EXPECT_EQ(draws.Taken(), 3);

    const auto set = MoveSet("moveanim_successors");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->totalWeight, 7);
    const struct {
        int32_t previous;
        int32_t picked;
        int drawsTaken;
    } picks[] = {
        {10, 12, 0},   // one successor: no draw
        {11, 10, 1},   // no successors: the weighted pick, 7812 x 7 >> 15 = 1, below weight 2
        {99, 10, 1},   // not listed: the same
        {12, -1, 1},   // two successors of weight 0
        {13, 14, 1},   // weights 0 and 5: 7812 x 5 >> 15 = 1, past 0, below 5
        {15, -1, 0},   // the one successor is beyond the list
        {16, 14, 1},   // position 9 weighs 0
    };
    for (const auto& p : picks) {
        EXPECT_EQ(set->PickAnimation(p.previous), p.picked) << p.previous;
        EXPECT_EQ(draws.Taken(), p.drawsTaken) << p.previous;
    }
    EXPECT_TRUE(set->ListsAnimation(12));
    EXPECT_FALSE(set->ListsAnimation(99));

    const auto zero = MoveSet("moveanim_zero");
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->PickAnimation(-1), -1) << "total weight 0";
    EXPECT_EQ(draws.Taken(), 1);

    EXPECT_EQ(MoveSet("moveanim_likely")->MostLikelyAnimation(), 71) << "the first of the two 9s";
    EXPECT_EQ(primary->MostLikelyAnimation(), 11);
    EXPECT_EQ(MoveSet("moveanim_fields")->MostLikelyAnimation(), -1) << "no variants: the primary animation";
}

TEST_F(PlainRecordsTest, MovementSetFieldsTakeTheirOpcodes)
{
    const auto f = MoveSet("moveanim_fields");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->op26Values, (std::array<int32_t, 2>{20, 24})) << "05 06, times 4";
    EXPECT_EQ(f->op54Values, (std::array<int32_t, 2>{4, 8}));
    EXPECT_EQ(f->primaryAnimation, -1) << "7F FF";
    EXPECT_EQ(f->op1SecondAnimation, 40000);
    EXPECT_EQ(f->animationGroupB, (std::array<int32_t, 6>{20, -1, -1, 23, 24, 25}));
    EXPECT_EQ(f->animationGroupA, (std::array<int32_t, 6>{30, -1, -1, 33, 34, 35}));
    EXPECT_EQ(f->op38Animation, 38);
    EXPECT_EQ(f->op39Animation, 39);
    EXPECT_EQ(f->op40Animation, 40);
    EXPECT_EQ(f->op41Animation, 41);
    EXPECT_EQ(f->op42Animation, 42);
    EXPECT_EQ(f->op43Id, -1);
    EXPECT_EQ(f->op44Id, 44);
    EXPECT_EQ(f->op45Value, 65535) << "unsigned";
    EXPECT_EQ(f->op50Animation, 50);
    EXPECT_EQ(f->op51Animation, 51);
    EXPECT_FALSE(f->op53Flag);
    EXPECT_TRUE(f->animations.empty());
    EXPECT_TRUE(MoveSet("moveanim_weights")->op53Flag);
}

TEST_F(PlainRecordsTest, GroundColoursAndTextures)
{
    const auto colour = [](const char* name) {
        return Ready<GroundColourType>(test::GroundColourFixtures(), name);
    };
    const auto texture = [](const char* name) {
        return Ready<GroundTextureType>(test::GroundTextureFixtures(), name);
    };
    // White: hue 0, saturation 0, lightness 127; 127 x 74 / 127 = 74 = 0x004A.
    ASSERT_EQ(PackedRgbToHsl(0xFFFFFF), 0x007F);
    const uint32_t white = GetHslToRgbTable()[0x004A] * 256u + 255u;

    const auto magenta = colour("groundcolour_magenta");
    ASSERT_TRUE(magenta);
    EXPECT_EQ(magenta->colour, 0u);
    EXPECT_EQ(magenta->secondColour, white);
    EXPECT_EQ(colour("groundcolour_white")->colour, white);
    EXPECT_EQ(colour("groundcolour_white")->colour & 0xFFu, 255u);
    EXPECT_EQ(colour("groundcolour_no_texture")->textureId, -1);
    EXPECT_EQ(colour("groundcolour_byte_texture")->textureId, 255);

    const auto fields = colour("groundcolour_fields");
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->textureId, 513);
    EXPECT_EQ(fields->textureScale, 2.0f) << "0x0100 / 128";
    EXPECT_FALSE(fields->flag10);
    EXPECT_EQ(fields->value11, 9);
    EXPECT_TRUE(fields->flag12);
    EXPECT_EQ(fields->rawColour, 0x123456);
    EXPECT_EQ(fields->value14, 20);
    EXPECT_EQ(fields->value16, 7);
    EXPECT_EQ(fields->value20, 1000);
    EXPECT_TRUE(fields->flag21);
    EXPECT_EQ(fields->value22, 65535);

    const auto plain = colour("groundcolour_plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->colour, 0u);
    EXPECT_EQ(plain->textureId, -1);
    EXPECT_EQ(plain->textureScale, 1.0f);
    EXPECT_EQ(plain->value11, 8);
    EXPECT_FALSE(plain->flag12);
    EXPECT_TRUE(plain->flag10);
    EXPECT_EQ(plain->value14, 64);
    EXPECT_EQ(plain->value16, 255);
    EXPECT_EQ(plain->value20, 63);
    EXPECT_FALSE(plain->flag21);
    EXPECT_EQ(plain->value22, 64);

    EXPECT_EQ(texture("groundtexture_no_texture")->textureId, -1);
    const auto op1 = texture("groundtexture_op1");
    ASSERT_TRUE(op1);
    EXPECT_EQ(op1->colour, 0) << "op 1 takes three bytes and stores nothing";
    EXPECT_EQ(op1->textureId, 7);
    const auto tf = texture("groundtexture_fields");
    ASSERT_TRUE(tf);
    EXPECT_EQ(tf->textureScale, 2.0f);
    EXPECT_FALSE(tf->flag4);
    const auto tp = texture("groundtexture_plain");
    ASSERT_TRUE(tp);
    EXPECT_EQ(tp->textureScale, 1.0f);
    EXPECT_EQ(tp->textureId, -1);
    EXPECT_TRUE(tp->flag4);
}

// Every cut of every record and index file is refused: Missing for a record, logged with its
// type, id and an offset within the cut; a refused index holds nothing.
using test::EveryCutIsRefused;

// The fixtures a type decodes (the refused ones are refused whole, not only when cut).
std::vector<std::string> Decodable(const std::vector<std::string>& names, std::vector<std::string> refused)
{
    std::vector<std::string> out;
    for (const std::string& n : names) {
        if (!n.empty() && std::find(refused.begin(), refused.end(), n) == refused.end()) out.push_back(n);
    }
    return out;
}

TEST(PlainRecordTruncation, EveryCutOfEveryFileIsRefused)
{
    CreateValueKinds();
    RegisterValueTypes();
    EveryCutIsRefused<DbTableType>(Decodable(test::DbTableFixtures(), {}));
    EveryCutIsRefused<DbRowType>(Decodable(test::DbRowFixtures(), {}));
    EveryCutIsRefused<EnumType>(Decodable(test::EnumFixtures(), {}));
    EveryCutIsRefused<MoveAnimSetType>(test::MoveAnimFixtures());
    EveryCutIsRefused<GroundColourType>(test::GroundColourFixtures());
    EveryCutIsRefused<GroundTextureType>(test::GroundTextureFixtures());

    for (const std::string& name : Decodable(test::DbIndexFixtures(), {"dbindex_bad_kind"})) {
        const std::vector<uint8_t> bytes = test::ReadFixture(name);
        PacketT whole = test::PacketOf(bytes);
        EXPECT_FALSE(DbColumnIndex(whole).Refused()) << name;
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            SCOPED_TRACE(name + " cut to " + std::to_string(cut));
            PacketT packet = test::PacketOf(bytes, cut);
            const DbColumnIndex index(packet, 5);
            EXPECT_TRUE(index.Refused());
            EXPECT_TRUE(index.SubIndexes().empty());
            EXPECT_EQ(index.Refusal().type, "DbColumnIndex");
            EXPECT_EQ(index.Refusal().id, 5);
            EXPECT_LE(index.Refusal().offset, cut);
        }
    }
    UnregisterValueTypes();
    DestroyValueKinds();
}

}  // namespace
}  // namespace mrv
