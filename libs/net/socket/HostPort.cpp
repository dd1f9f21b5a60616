// Host and service splitting for address lookups.
#include "net/socket/HostPort.h"

#include <cstring>

namespace mrv {

// Resets out, then takes the bracket form, the text with no colon or several, and the single-colon
// text in turn; a false return can leave out.host filled.
bool SplitHostPort(const char* text, HostPort& out) {
    out = HostPort{};
    if (text == nullptr) {
        return false;
    }
    if (text[0] == '[') {
        const char* close = std::strchr(text, ']');
        if (close == nullptr) {
            return false;
        }
        out.host.assign(text + 1, close);
        if (close[1] == '\0') {
            return true;
        }
        if (close[1] != ':') {
            return false;
        }
        // "[::1]:443" gives "443"; "[::1]:" gives an empty service with hasService set.
        out.service = close + 2;
        out.hasService = true;
        return true;
    }
    const char* first = std::strchr(text, ':');
    if (first == nullptr) {
        out.host = text;
        return true;
    }
    // "::1" ends here, as its second colon rules out a port.
    if (std::strchr(first + 1, ':') != nullptr) {
        out.host = text;
        return true;
    }
    out.host.assign(text, first);
    out.service = first + 1;
    out.hasService = true;
    return true;
}

}  // namespace mrv
