// The normalised form in which player display names are compared and looked up.
#pragma once

#include <string>

namespace mrv {

// Lower-cased, accents folded, separators as '_', ends trimmed of space, '-', '_' and U+00A0.
// Empty when nothing is left or the name is longer than 20 characters (mode 2) or 12 (other modes).
std::string NormalizeDisplayName(const std::string& name, int mode);

}  // namespace mrv
