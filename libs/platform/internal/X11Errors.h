// Keeps Xlib's asynchronous errors that are harmless by design from ending the process.
#pragma once

namespace mrv::platform::internal {

// Installs (once, before SDL opens its displays) an X error handler that drops the error of
// an event sent to a window that is already gone and hands every other error on.
void InstallX11ErrorFilter();

}  // namespace mrv::platform::internal
