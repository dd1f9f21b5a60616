// Why a record was refused: its type, its id (the group of a defaults record) and the reason,
// with the byte offset where decoding stopped.
#pragma once

#include <cstdint>
#include <string>

namespace mrv {

struct RecordDecodeError {
    std::string type;
    int32_t id = 0;
    std::string reason;
    uint64_t offset = 0;

    // "<type> <id>: <reason> at offset <offset>"
    std::string Text() const;
};

}  // namespace mrv
