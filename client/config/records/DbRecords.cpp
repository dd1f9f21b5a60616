// The table and row decoders; both read a column's types and tuples the same way.
#include "client/config/records/DbRecords.h"

#include "client/config/RecordFields.h"
#include "client/values/ValueKind.h"

namespace mrv {

namespace {

constexpr int32_t kColumnEnd = 255;
constexpr const char* kColumnBeyondCount = "column number at or beyond the column count";
constexpr const char* kUnregisteredType = "unregistered script value type";

// The fewest bytes a value of the kind takes: the bound a count is checked against.
uint64_t MinimumValueBytes(const ValueKind* kind)
{
    switch (kind != nullptr ? kind->GetKindCode() : -1) {
    case 0: return 4;
    case 1: return 8;
    case 3: return 13;
    default: return 1;  // a string is at least its 0 byte
    }
}

// Element count and the type of each element. Null reason: read (or cut, which the packet's
// failure flag tells); else why the record is refused.
const char* ReadColumnTypes(PacketT& buffer, DbColumnTypes& types)
{
    const int32_t count = ReadU8(buffer);
    types.clear();
    for (int32_t e = 0; e < count && !buffer.Failed(); ++e) {
        const int32_t id = ReadSmart(buffer);
        if (buffer.Failed()) break;
        const ScriptValueType* type = FindValueTypeById(id);
        if (type == nullptr || type->Kind() == nullptr) return kUnregisteredType;
        types.push_back(type);
    }
    return nullptr;
}

// Tuple count, then the tuples element by element, each read by its element's kind.
void ReadTuples(PacketT& buffer, const DbColumnTypes& types, DbTuples& tuples)
{
    const int32_t tupleCount = ReadSmart(buffer);
    uint64_t tupleBytes = 0;
    for (const ScriptValueType* type : types) tupleBytes += MinimumValueBytes(type->Kind());
    tuples.clear();
    if (buffer.Failed() || types.empty() || !CountFits(buffer, uint64_t(tupleCount), tupleBytes)) return;
    tuples.resize(size_t(tupleCount) * types.size());
    size_t at = 0;
    for (int32_t t = 0; t < tupleCount; ++t) {
        for (const ScriptValueType* type : types) {
            if (!type->Kind()->ReadValue(tuples[at++], buffer)) {
                tuples.clear();
                return;
            }
        }
    }
}

}  // namespace

const DbColumnTypes& DbTableType::GetColumnTypes(uint32_t column) const
{
    static const DbColumnTypes none;
    return column < columnTypes.size() ? columnTypes[column] : none;
}

const ArchiveStatus* DbTableType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    if (opcode != 1) return ArchiveStatus::Ready;
    const uint32_t columnCount = uint32_t(ReadU8(buffer));
    columnTypes.assign(columnCount, {});
    columnDefaults.clear();
    for (;;) {
        const int32_t head = ReadU8(buffer);
        if (buffer.Failed() || head == kColumnEnd) break;
        const uint32_t column = uint32_t(head & 0x7F);
        if (column >= columnCount) return Refuse(kColumnBeyondCount);
        if (const char* refusal = ReadColumnTypes(buffer, columnTypes[column])) return Refuse(refusal);
        if (buffer.Failed()) break;
        // A column listed again takes new types: defaults of its earlier entry do not fit them.
        if (column < columnDefaults.size()) columnDefaults[column].clear();
        if ((head & 0x80) != 0) {
            if (columnDefaults.empty()) columnDefaults.resize(columnCount);
            ReadTuples(buffer, columnTypes[column], columnDefaults[column]);
            if (buffer.Failed()) break;
        }
    }
    return ArchiveStatus::Ready;  // a cut entry sets the failure flag, which the loop reports
}

const ArchiveStatus* DbRowType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    case 3: {
        const uint32_t columnCount = uint32_t(ReadU8(buffer));
        columnValues.assign(columnCount, {});
        columnTypes.assign(columnCount, {});
        for (;;) {
            const int32_t columnByte = ReadU8(buffer);
            if (buffer.Failed() || columnByte == kColumnEnd) break;
            const uint32_t column = uint32_t(columnByte);
            if (column >= columnCount) return Refuse(kColumnBeyondCount);
            if (const char* refusal = ReadColumnTypes(buffer, columnTypes[column])) return Refuse(refusal);
            if (buffer.Failed()) break;
            ReadTuples(buffer, columnTypes[column], columnValues[column]);
            if (buffer.Failed()) break;
        }
        break;
    }
    case 4: tableId = int32_t(ReadLeb128(buffer)); break;
    default: break;
    }
    return ArchiveStatus::Ready;
}

}  // namespace mrv
