// What the animation-data loaders share: the log line of a refused or missing file, and the
// rule that spaces load attempts.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace mrv {

// Loaders retry an incomplete load only this long after the previous attempt.
constexpr int64_t kAnimationRetryMs = 5;
// The last-attempt value of a load never attempted.
constexpr int64_t kNeverAttempted = std::numeric_limits<int64_t>::min();

// True when the frame clock is more than kAnimationRetryMs past lastAttemptMs.
bool AnimationLoadDue(int64_t lastAttemptMs);

// Logs "<what>: archive A group G file F <reason>".
void LogAnimationFile(const char* what, uint32_t archive, uint32_t group, uint32_t file, const std::string& reason);

}  // namespace mrv
