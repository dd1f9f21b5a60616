/*
 * Spaces out load attempts by the frame clock and writes one log line per refused or missing file.
 */
#include "client/animation/AnimationFiles.h"

#include "core/log/Logger.h"
#include "core/time/FrameClock.h"

namespace mrv {

bool AnimationLoadDue(int64_t lastAttemptMs)
{
    const int64_t now = FrameClock::NowMs();
    // Subtracting from now keeps kNeverAttempted from overflowing; an attempt at 100 is due from
    // 106.
    return lastAttemptMs < now - kAnimationRetryMs;
}

void LogAnimationFile(const char* what, uint32_t archive, uint32_t group, uint32_t file, const std::string& reason)
{
    Logger::Instance().Printf("%s: archive %u group %u file %u %s", what, archive, group, file, reason.c_str());
}

}  // namespace mrv
