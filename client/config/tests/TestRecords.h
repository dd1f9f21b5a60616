// A record type of the test tree that decodes a few opcodes, and its list.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "client/config/DefinitionType.h"
#include "client/config/RecordFields.h"
#include "client/config/TypeListImpl.h"

namespace mrv::test {

// Gives tests a small record with visible side effects and a list that can turn chosen records
// away. Each record adds to the shared g_testRecords when it is built, gets PostDecode and is
// destroyed, so a test can still read the totals once the records are gone. The list sees a record
// in OnRecordDecoded and answers by its id. Nothing here sets the totals back to zero, so a test
// that needs exact numbers must reset them itself or compare with values taken before.
struct TestRecordCounters {
    int constructed = 0;
    int destroyed = 0;
    int postDecodes = 0;
};
inline TestRecordCounters g_testRecords;

// 1: u16 value; 2: string name; 3: answers Pending; 4: u8 count then count s32 values;
// 5: a bigsmart; 249: parameters. Other opcodes read nothing.
class TestRecord : public DefinitionType {
public:
    static constexpr const char* kTypeName = "TestRecord";

    TestRecord(TypeList* list, int32_t id) : DefinitionType(list, id) { ++g_testRecords.constructed; }
    ~TestRecord() override { ++g_testRecords.destroyed; }

    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override
    {
        switch (opcode) {
        case 1:
            value = ReadU16(buffer);
            break;
        case 2:
            (void)ReadString(buffer, name);
            break;
        case 3:
            return ArchiveStatus::Pending;
        case 4: {
            const int32_t count = ReadU8(buffer);
            // Checked before the reserve and the reads: 200 values would need 800 bytes, and if
            // they do not fit, values stays as it was and the opcode still answers Ready. A second
            // opcode 4 appends to the values of the first.
            if (!CountFits(buffer, uint64_t(count), 4)) break;
            values.reserve(size_t(count));
            for (int32_t i = 0; i < count; ++i) values.push_back(ReadS32(buffer));
            break;
        }
        case 5:
            big = ReadBigSmart(buffer);
            break;
        case 249:
            return DecodeParams(buffer);
        default:
            break;
        }
        return ArchiveStatus::Ready;
    }
    void PostDecode() override
    {
        ++postDecodes;
        ++g_testRecords.postDecodes;
    }
    const char* TypeName() const override { return kTypeName; }

    int32_t value = 7;
    std::string name = "unnamed";
    std::vector<int32_t> values;
    int32_t big = -1;
    int postDecodes = 0;
};

// The same record made in a fixed pool of its own.
class PooledTestRecord : public TestRecord {
public:
    static constexpr int32_t kPoolCapacity = 4;
    static constexpr const char* kPoolName = "PooledTestRecord";
    using TestRecord::TestRecord;
};

class TestRecordList final : public TypeListImpl<TestRecord> {
public:
    TestRecordList(const TypeListContext& context, const TypeLocation& location, CachingMode mode, int32_t budget = 128)
        : TypeListImpl<TestRecord>(context, location, mode, budget)
    {
    }
    const ArchiveStatus* OnRecordDecoded(const std::shared_ptr<TestRecord>& record) override
    {
        // Counted before the answer, so a refused record counts too, and one offered twice counts
        // twice.
        ++offered;
        return refused.count(record->Id()) != 0 ? refusal : ArchiveStatus::Ready;
    }
    void OnAllLoaded() override { ++allLoaded; }

    std::set<int32_t> refused;
    const ArchiveStatus* refusal = ArchiveStatus::Pending;
    int offered = 0;
    int allLoaded = 0;
};

}  // namespace mrv::test
