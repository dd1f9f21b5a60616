// Clipboard and URL opening over the platform layer.
#include "app/system/Clipboard.h"

#include "platform/Clipboard.h"
#include "platform/UrlOpener.h"

namespace mrv {

// Puts checks in front of URL opening only: scheme first, then the whole text, and a handler is
// launched once both pass. The clipboard calls go straight to the platform layer.
bool OpenUrl(const std::string& url) {
    // compare stops at the end of a shorter string, so an empty url is simply unequal.
    const bool http = url.compare(0, 7, "http://") == 0;
    const bool https = url.compare(0, 8, "https://") == 0;
    if (!http && !https) {
        return false;
    }
    if (!platform::IsWellFormedUrlText(url)) {
        return false;
    }
    return platform::LaunchUrlHandler(url);
}

bool GetClipboardText(std::string& out) {
    platform::ReadClipboardText(out);
    return true;
}

bool SetClipboardText(const char* utf8) { return platform::WriteClipboardText(utf8); }

}  // namespace mrv
