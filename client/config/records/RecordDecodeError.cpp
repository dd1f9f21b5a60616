// Text of a refused record.
#include "client/config/records/RecordDecodeError.h"

namespace mrv {

std::string RecordDecodeError::Text() const
{
    return type + " " + std::to_string(id) + ": " + reason + " at offset " + std::to_string(offset);
}

}  // namespace mrv
