// Shared between the window and the GL context code: SDL's GL attributes are process-wide,
// so setting them and creating what reads them happen under one mutex.
#pragma once

#include <mutex>

#include "platform/GLPixelFormat.h"

namespace mrv::platform::internal {

std::mutex& GLCreationMutex();
// Caller holds GLCreationMutex.
void ApplyGLAttributes(const GLPixelFormat& format, bool shareWithCurrent);

}  // namespace mrv::platform::internal
