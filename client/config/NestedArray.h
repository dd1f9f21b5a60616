// Deep copies of the nested 16-bit tables of model requests. Each reallocates only the
// buffers whose counts differ from the source's.
#pragma once

#include <cstdint>

#include "core/container/Array.h"

namespace mrv {

using UInt16Lists = Array<Array<uint16_t>>;
using UInt16ListTable = Array<Array<Array<uint16_t>>>;

// Makes target a copy of source: when the counts differ the entry array is replaced by
// empty entries, then every entry with another count gets a new zeroed buffer (none for 0)
// and the values are copied. Assigning an array to itself changes nothing.
void AssignNested(UInt16Lists& target, const UInt16Lists& source);
void AssignNested(UInt16ListTable& target, const UInt16ListTable& source);

}  // namespace mrv
