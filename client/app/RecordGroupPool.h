// The decoded record groups of the grouped-record cache and the process-wide pool of 64 units
// their shared objects come from; with every unit in use a group lives on the heap instead.
#pragma once

#include <functional>
#include <vector>

#include "client/values/Variant.h"
#include "core/container/Packet.h"
#include "core/container/PooledShared.h"

namespace mrv {

// A decoded group: its records, each a list of field values that own their storage.
class RecordGroup {
public:
    using Record = std::vector<Variant>;
    std::vector<Record> records;
};

// Decodes the group in source into group; false when the bytes do not hold a group.
using RecordGroupDecoder = std::function<bool(PacketT& source, RecordGroup& group)>;

// The pool, made on first use, torn down at process exit.
PooledShared<RecordGroup>& RecordGroupPool();

inline constexpr int32_t kRecordGroupPoolUnits = 64;

}  // namespace mrv
