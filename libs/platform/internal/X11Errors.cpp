// The process-wide X error handler in front of SDL's and Xlib's own.
//
// SDL wakes a waiting event loop by sending a client message to one of its windows over a
// second X connection. Requests on two connections are not ordered against each other, so
// the server may run a window's destruction (sent on the main connection) before that
// wake-up, and answers the wake-up with BadWindow. The error is read only when SDL closes the
// second connection at shutdown, where Xlib's default handler would end the process. Nobody
// waits for that message any more once its window is gone, so the error is dropped.
#include "platform/internal/X11Errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <mutex>

namespace mrv::platform::internal {
namespace {

int (*g_next)(Display*, XErrorEvent*) = nullptr;

int FilterXError(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) {
        return 0;
    }
    return g_next ? g_next(display, error) : 0;
}

}  // namespace

void InstallX11ErrorFilter() {
    static std::once_flag once;
    // SDL puts its own handler in front and hands errors on to the one it found: this one.
    std::call_once(once, [] { g_next = XSetErrorHandler(&FilterXError); });
}

}  // namespace mrv::platform::internal
