// The record base: the decode loop on good, cut and stopping records, opcode-249 parameter
// lists, parameter removal, and records made shared in one block or in their own pool.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "client/config/ParamMap.h"
#include "client/config/SharedRecord.h"
#include "client/config/tests/TestRecords.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

using test::TestRecord;
using Bytes = std::vector<uint8_t>;

// Copies the bytes into a packet of exactly that size, so running off the case's data means
// running off the packet.
PacketT PacketOf(const Bytes& bytes)
{
    PacketT packet(bytes.size());
    // An empty vector may return a null data(), and memcpy must not be given a null pointer even
    // for zero bytes.
    if (!bytes.empty()) std::memcpy(packet.Data(), bytes.data(), bytes.size());
    return packet;
}

class DefinitionTypeTest : public ::testing::Test {
protected:
    // The parameter tests compare against GetIntValueKind() and GetStringValueKind(), so the kinds
    // have to exist from before the first test until after the last.
    static void SetUpTestSuite() { CreateValueKinds(); }
    static void TearDownTestSuite() { DestroyValueKinds(); }
};

TEST_F(DefinitionTypeTest, DecodeLoopAnswersPerRecordShape)
{
    // A value of 7 means the decoder left the record's default alone. loggedOffset is compared
    // only when logged is true.
    struct Case {
        const char* name;
        Bytes bytes;
        const ArchiveStatus* status;
        int32_t value;
        uint64_t endPosition;
        bool logged;
        uint64_t loggedOffset;
    };
    // Opcode 1 reads two bytes, high byte first: 01 12 34 00 gives 0x1234 and ends at position 4.
    // The pending case takes 2 from 01 00 02, stops after opcode 3 at position 4 and leaves the
    // second 01 unread. A field that fails is logged at its opcode's offset, so 09 01 00 reports 1
    // although the position is 2. A missing final 0 is logged where the next opcode was due.
    const Case cases[] = {
        {"only 0: defaults", {0x00}, ArchiveStatus::Ready, 7, 1, false, 0},
        {"one opcode", {0x01, 0x12, 0x34, 0x00}, ArchiveStatus::Ready, 0x1234, 4, false, 0},
        {"unhandled opcode reads nothing", {0x09, 0x01, 0x00, 0x05, 0x00}, ArchiveStatus::Ready, 5, 5, false, 0},
        {"pending stops at once", {0x01, 0x00, 0x02, 0x03, 0x01, 0x00, 0x09, 0x00}, ArchiveStatus::Pending, 2, 4, false, 0},
        {"empty file", {}, ArchiveStatus::Missing, 7, 0, true, 0},
        {"ends before opcode 0", {0x01, 0x00, 0x03}, ArchiveStatus::Missing, 3, 3, true, 3},
        {"cut inside a field", {0x09, 0x01, 0x00}, ArchiveStatus::Missing, 0, 2, true, 1},
        {"count beyond the bytes left", {0x04, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x00}, ArchiveStatus::Missing, 7, 2, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The error count is a running total shared by the cases, so only its growth over this one
        // decode is checked.
        const uint64_t errorsBefore = DefinitionDecodeErrorCount();
        TestRecord record(nullptr, 42);
        PacketT packet = PacketOf(c.bytes);
        EXPECT_EQ(record.Decode(packet), c.status);
        EXPECT_EQ(record.value, c.value);
        EXPECT_EQ(packet.position, c.endPosition);
        // A cut record must not move the position past the end of its data, whatever the status.
        EXPECT_LE(packet.position, c.bytes.size());
        EXPECT_EQ(DefinitionDecodeErrorCount() - errorsBefore, c.logged ? 1u : 0u);
        if (c.logged) {
            const RecordDecodeError& error = LastDefinitionDecodeError();
            EXPECT_EQ(error.type, "TestRecord");
            EXPECT_EQ(error.id, 42);
            EXPECT_EQ(error.offset, c.loggedOffset);
            EXPECT_NE(error.Text().find("TestRecord 42: "), std::string::npos) << error.Text();
        }
        EXPECT_TRUE(record.values.empty()) << "a refused count must not size the list";
    }
}

TEST_F(DefinitionTypeTest, StringFieldReadTwiceKeepsTheSecond)
{
    // Opcode 2 takes text up to a zero byte. The bytes are 2 "abc" 0, then 2 "x" 0, then the 0
    // that ends the record.
    TestRecord record(nullptr, 1);
    PacketT packet = PacketOf({0x02, 'a', 'b', 'c', 0x00, 0x02, 'x', 0x00, 0x00});
    ASSERT_EQ(record.Decode(packet), ArchiveStatus::Ready);
    EXPECT_EQ(record.name, "x");
}

// Builds one opcode-249 list: the opcode, a one-byte count, then for each entry a flag, a
// three-byte key with the high byte first, and the value bytes unchanged. Key 0x300 becomes 00 03
// 00. The count holds at most 255 entries, and a text value has to bring its own closing 0.
Bytes ParamOpcode(const std::vector<std::tuple<uint8_t, int32_t, Bytes>>& entries)
{
    Bytes out{0xF9, uint8_t(entries.size())};
    for (const auto& [flag, key, value] : entries) {
        out.push_back(flag);
        out.push_back(uint8_t(key >> 16));
        out.push_back(uint8_t(key >> 8));
        out.push_back(uint8_t(key));
        out.insert(out.end(), value.begin(), value.end());
    }
    return out;
}

TEST_F(DefinitionTypeTest, ParameterListsKeepKeysAscendingAndFirstValues)
{
    const Bytes int5 = {0, 0, 0, 5};
    // FF FF FF FE is -2 as a signed 32-bit integer.
    const Bytes intNeg = {0xFF, 0xFF, 0xFF, 0xFE};
    // Byte 0x80 is expected back as the euro sign, which takes the three UTF-8 bytes E2 82 AC.
    const Bytes text = {'h', 'i', 0x80, 0x00};
    // Six entries over the two lists give four distinct keys: 0x300 repeats inside the first list,
    // and 0x10 comes again in the second with an integer.
    Bytes file = ParamOpcode({{0, 0x300, int5}, {1, 0x10, text}, {0, 0x300, intNeg}, {7, 0xFFFFFF, intNeg}});
    const Bytes second = ParamOpcode({{0, 0x20, int5}, {0, 0x10, int5}});
    file.insert(file.end(), second.begin(), second.end());
    // ParamOpcode writes no end marker, so the record's closing 0 is added by hand.
    file.push_back(0);

    TestRecord record(nullptr, 3);
    PacketT packet = PacketOf(file);
    ASSERT_EQ(record.Decode(packet), ArchiveStatus::Ready);
    ASSERT_TRUE(record.Params());
    const ParamMap& map = *record.Params();
    ASSERT_EQ(map.Size(), 4u);
    const int32_t keys[] = {0x10, 0x20, 0x300, 0xFFFFFF};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(map[i].key, keys[i]);
    // Still a string, so the integer that the second list carries for 0x10 did not replace it.
    EXPECT_EQ(map.Find(0x10)->Kind(), GetStringValueKind());
    EXPECT_EQ(map.Find(0x10)->AsString(), "hi\xE2\x82\xAC");
    EXPECT_EQ(map.Find(0x300)->Kind(), GetIntValueKind());
    EXPECT_EQ(map.Find(0x300)->AsInt(), 5) << "a repeated key keeps its first value";
    EXPECT_EQ(map.Find(0xFFFFFF)->AsInt(), -2) << "a flag other than 1 is an integer";
    EXPECT_EQ(map.Find(0x20)->AsInt(), 5) << "a second list adds to the same map";
    EXPECT_EQ(map.Find(0x11), nullptr);
}

TEST_F(DefinitionTypeTest, EmptyAndCutParameterLists)
{
    TestRecord empty(nullptr, 1);
    PacketT none = PacketOf({0xF9, 0x00, 0x00});
    ASSERT_EQ(empty.Decode(none), ArchiveStatus::Ready);
    // A list with a count of 0 still creates the map, so the pointer is set and the size is 0.
    ASSERT_TRUE(empty.Params());
    EXPECT_EQ(empty.Params()->Size(), 0u);

    const Bytes cuts[] = {
        {0xF9},                                    // no count
        {0xF9, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00},  // second entry missing
        {0xF9, 0x01, 0x01, 0x00, 0x00, 0x01, 'a', 'b', 'c'},                  // text without its 0
        {0xF9, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x00},                          // count far beyond the bytes
    };
    for (const Bytes& cut : cuts) {
        TestRecord record(nullptr, 2);
        PacketT packet = PacketOf(cut);
        EXPECT_EQ(record.Decode(packet), ArchiveStatus::Missing);
        EXPECT_LE(packet.position, cut.size());
    }
}

TEST_F(DefinitionTypeTest, ParameterMapIsSharedAndFreedWithItsLastHolder)
{
    // The weak pointer does not keep the map alive, so it shows when the last owner lets go. Both
    // pointers stand outside the block to outlive the record.
    std::weak_ptr<ParamMap> watch;
    std::shared_ptr<ParamMap> held;
    {
        TestRecord record(nullptr, 1);
        PacketT packet = PacketOf([] {
            Bytes b = ParamOpcode({{1, 4, {'l', 'o', 'n', 'g', ' ', 't', 'e', 'x', 't', ' ', 'v', 'a', 'l', 'u', 'e', ' ',
                                           'b', 'e', 'y', 'o', 'n', 'd', ' ', 'i', 'n', 'l', 'i', 'n', 'e', ' ', 'r', 'o',
                                           'o', 'm', 0}}});
            b.push_back(0);
            return b;
        }());
        ASSERT_EQ(record.Decode(packet), ArchiveStatus::Ready);
        held = record.Params();
        watch = held;
        EXPECT_EQ(held.get(), record.Params().get()) << "shared, not copied";
        // One count is the record's own and one is held; watch adds none.
        EXPECT_EQ(held.use_count(), 2);
    }
    // The record is gone at the end of the block, and held alone keeps the map and its text
    // readable.
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(held->Find(4)->AsString(), "long text value beyond inline room");
    held.reset();
    EXPECT_TRUE(watch.expired());
}

// Each value spells out its key, as in "value 5" for 5, so a removal that shifts keys without
// their values shows up.
ParamMap MapOf(const std::vector<int32_t>& keys)
{
    ParamMap map;
    for (int32_t k : keys) {
        Variant v;
        v.AssignStringView("value " + std::to_string(k));
        map.Insert(k, std::move(v));
    }
    return map;
}

TEST_F(DefinitionTypeTest, CollectedParametersAreRemoved)
{
    // collected lists the ids to remove, in no set order and possibly absent or repeated; left is
    // what must remain, in ascending order.
    struct Case {
        const char* name;
        std::vector<int32_t> keys;
        std::vector<int32_t> collected;
        std::vector<int32_t> left;
    };
    // The map holds 0 to 139, the 70 even keys are collected, and the odd keys 1 to 139 must stay.
    std::vector<int32_t> seventy;
    std::vector<int32_t> withOdd;
    for (int32_t i = 0; i < 70; ++i) {
        seventy.push_back(i * 2);
        withOdd.push_back(i * 2);
        withOdd.push_back(i * 2 + 1);
    }
    std::vector<int32_t> odd;
    for (int32_t i = 0; i < 70; ++i) odd.push_back(i * 2 + 1);
    const Case cases[] = {
        {"absent id", {1, 5, 9}, {4}, {1, 5, 9}},
        {"last entry", {1, 5, 9}, {9}, {1, 5}},
        {"removed twice", {1, 5, 9}, {5, 5}, {1, 9}},
        {"all", {1, 5, 9}, {9, 1, 5}, {}},
        {"seventy collected", withOdd, seventy, odd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParamMap map = MapOf(c.keys);
        CollectedParamIds collected;
        for (int32_t id : c.collected) collected.PushBack(id);
        // Up to 64 ids fit in place. The case with 70 forces the list onto the heap, which the
        // check after the erase relies on.
        EXPECT_EQ(collected.InInlineBuffer(), c.collected.size() <= 64);
        EraseCollectedParams(collected, map);
        // Erasing also empties the list, so the same ids are not applied again by a later call.
        EXPECT_EQ(collected.Size(), 0u);
        EXPECT_TRUE(collected.InInlineBuffer()) << "the heap list is given back";
        ASSERT_EQ(map.Size(), c.left.size());
        for (size_t i = 0; i < c.left.size(); ++i) {
            EXPECT_EQ(map[i].key, c.left[i]);
            EXPECT_EQ(map[i].value.AsString(), "value " + std::to_string(c.left[i]));
        }
    }
}

template <typename T>
void ExpectSharedRecord(const std::shared_ptr<T>& record, int32_t id)
{
    // A count of 1 shows that nothing else owns the record. Locking its self reference must raise
    // that same count to 2, which fails if the two do not share one control block.
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Id(), id);
    EXPECT_EQ(record.use_count(), 1);
    std::shared_ptr<DefinitionType> self = record->weak_from_this().lock();
    ASSERT_TRUE(self);
    EXPECT_EQ(self.get(), record.get());
    EXPECT_EQ(record.use_count(), 2);
}

TEST_F(DefinitionTypeTest, SharedRecordsHaveOneOwnerAndAWorkingSelfReference)
{
    // The destroyed counter is shared with other tests, so the test compares against its value at
    // the start.
    const int destroyedBefore = test::g_testRecords.destroyed;
    auto record = MakeSharedRecord<TestRecord>(nullptr, 11);
    ExpectSharedRecord(record, 11);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(record.get()) % 16, 0u);
    // A weak reference through the base type must expire with the record and must not delay its
    // destruction.
    std::weak_ptr<DefinitionType> weak = record->weak_from_this();
    record.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(test::g_testRecords.destroyed, destroyedBefore + 1);
}

TEST_F(DefinitionTypeTest, PooledRecordsFallBackToTheHeapWhenTheirPoolIsFull)
{
    // The pool belongs to the type, not to this test, so the counts below hold only if no other
    // pooled record is alive.
    auto& pool = RecordPool<test::PooledTestRecord>();
    std::vector<std::shared_ptr<test::PooledTestRecord>> records;
    for (int32_t i = 0; i < 6; ++i) {
        records.push_back(MakeSharedRecord<test::PooledTestRecord>(nullptr, i));
        ExpectSharedRecord(records.back(), i);
    }
    // With four slots, records 0 to 3 are pooled and 4 and 5 go to the heap. Plain pools do not
    // keep to this split, so it is not checked there.
    if (!SharedObjectPool<test::PooledTestRecord>::kPlain) {
        EXPECT_EQ(pool.PooledLive(), 4);
        EXPECT_EQ(pool.HeapLive(), 2);
        EXPECT_TRUE(pool.InPool(records[3].get()));
        EXPECT_FALSE(pool.InPool(records[4].get()));
    }
    // Dropping the last owners must give pooled and heap records back by their own routes,
    // bringing both counts to zero.
    records.clear();
    EXPECT_EQ(pool.PooledLive(), 0);
    EXPECT_EQ(pool.HeapLive(), 0);
}

}  // namespace
}  // namespace mrv
