// The decoded index of one table column (or of a whole table): per tuple element a list of
// keys sorted ascending, each with the ids of the rows whose element holds it.
#pragma once

#include <cstdint>
#include <vector>

#include "client/config/records/RecordDecodeError.h"
#include "client/values/Variant.h"
#include "core/container/Packet.h"

namespace mrv {

class ValueKind;

struct DbIndexEntry {
    Variant key;
    std::vector<int32_t> rows;
};

struct DbKeyIndex {
    const ValueKind* kind = nullptr;
    std::vector<DbIndexEntry> entries;
    // The integer keys again, side by side for the binary search (integer kind only).
    std::vector<int32_t> intKeys;
};

class DbColumnIndex {
public:
    static constexpr const char* kTypeName = "DbColumnIndex";

    // Builds the index from the whole file; id names it in a refusal.
    explicit DbColumnIndex(PacketT& file, int32_t id = 0);

    // Reads the file from position 0: a LEB128 sub-index count, then per sub-index its key
    // kind byte, a LEB128 key count and per key the value, a LEB128 row count and the row ids
    // (LEB128). A key equal to an earlier one replaces its rows. A cut file, a kind above 3 or
    // value kinds that do not exist refuse the file: false, the index left empty, the refusal
    // logged and kept.
    bool Read(PacketT& file);

    // The rows of the entry of sub-index element whose key equals key; the shared empty list
    // when there is none, when element is beyond the sub-indexes, or when the key's kind is
    // not the sub-index's.
    const std::vector<int32_t>& Find(const Variant& key, uint32_t element) const;

    // The one list every failed lookup returns.
    static const std::vector<int32_t>& EmptyRows();

    const std::vector<DbKeyIndex>& SubIndexes() const { return m_subIndexes; }
    bool Refused() const { return m_refused; }
    const RecordDecodeError& Refusal() const { return m_refusal; }

private:
    bool Refuse(const char* reason, uint64_t offset);

    int32_t m_id;
    std::vector<DbKeyIndex> m_subIndexes;
    bool m_refused = false;
    RecordDecodeError m_refusal;
};

// Key order within one kind: integers signed 32-bit, 64-bit signed, strings byte by byte as
// unsigned with the shorter first on a tie. Vector keys and keys of another kind are never
// less than anything, nor anything less than them.
bool DbKeyLess(const Variant& a, const Variant& b);

}  // namespace mrv
