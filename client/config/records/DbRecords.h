// The game data tables of the client scripts: the table definition (per column the value types
// of one tuple and optional default tuples) and the row definition (its table and per column
// its own tuples), and the column reference that names a table, a column and a tuple element.
#pragma once

#include <cstdint>
#include <vector>

#include "client/config/DefinitionType.h"
#include "client/values/ScriptValueType.h"
#include "client/values/Variant.h"

namespace mrv {

// table id << 12 | column << 4 | tuple element.
using DbColumnRef = uint32_t;

constexpr uint32_t DbTableOf(DbColumnRef ref) { return ref >> 12; }
constexpr uint32_t DbColumnOf(DbColumnRef ref) { return (ref >> 4) & 0xFF; }
constexpr uint32_t DbElementOf(DbColumnRef ref) { return ref & 0xF; }
constexpr DbColumnRef MakeDbColumnRef(uint32_t table, uint32_t column, uint32_t element)
{
    return table << 12 | (column & 0xFF) << 4 | (element & 0xF);
}

// The value types of one column's tuple, element by element.
using DbColumnTypes = std::vector<const ScriptValueType*>;
// A column's tuples, tuple-major: element (t x elementCount + e) is element e of tuple t.
using DbTuples = std::vector<Variant>;

class DbTableType final : public DefinitionType {
public:
    // Records beyond the pool's capacity come from the heap.
    static constexpr int32_t kPoolCapacity = 4;
    static constexpr const char* kPoolName = "DbTableTypePool";
    static constexpr const char* kTypeName = "DbTableType";
    static constexpr int32_t kOrdinal = 40;
    static constexpr int32_t kCacheBudget = 4;

    DbTableType(TypeList* list, int32_t id) : DefinitionType(list, id) {}

    // 1: the column count, then column entries up to a head byte of 255: column (head & 0x7F),
    // its types and, with head bit 7, its default tuples. A column at or beyond the count or
    // an unregistered type refuses the record. Other opcodes read nothing.
    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override {}
    const char* TypeName() const override { return kTypeName; }

    // Empty for a column at or beyond the column count.
    const DbColumnTypes& GetColumnTypes(uint32_t column) const;
    bool HasColumnDefaults(uint32_t column) const
    {
        return column < columnDefaults.size() && !columnDefaults[column].empty();
    }
    const DbTuples& GetColumnDefaults(uint32_t column) const { return columnDefaults[column]; }
    uint32_t ColumnCount() const { return uint32_t(columnTypes.size()); }

    std::vector<DbColumnTypes> columnTypes;
    // Empty until the first column with defaults, then one entry per column.
    std::vector<DbTuples> columnDefaults;
};

class DbRowType final : public DefinitionType {
public:
    // Records beyond the pool's capacity come from the heap.
    static constexpr int32_t kPoolCapacity = 128;
    static constexpr const char* kPoolName = "DbRowTypePool";
    static constexpr const char* kTypeName = "DbRowType";
    static constexpr int32_t kOrdinal = 41;
    static constexpr int32_t kCacheBudget = 128;

    DbRowType(TypeList* list, int32_t id) : DefinitionType(list, id) {}

    // 3: the column count, then column entries up to a column byte of 255, each with its
    // types, a tuple count and the values; a column at or beyond the count or an unregistered
    // type refuses the record. 4: the table id (LEB128). Other opcodes read nothing.
    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override {}
    const char* TypeName() const override { return kTypeName; }

    bool HasColumnValues(uint32_t column) const { return column < columnValues.size() && !columnValues[column].empty(); }
    const DbTuples& GetColumnValues(uint32_t column) const { return columnValues[column]; }

    std::vector<DbTuples> columnValues;
    std::vector<DbColumnTypes> columnTypes;
    // Op 4; 0 until the record names its table.
    int32_t tableId = 0;
};

}  // namespace mrv
