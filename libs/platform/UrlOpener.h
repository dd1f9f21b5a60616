// Hands a web address to the desktop's default handler (xdg-open).
#pragma once

#include <string>

namespace mrv::platform {

// True for text a URL parser would accept: printable ASCII without blanks, quotes, angle
// brackets, braces, '|', '\\', '^' or '`', and every '%' followed by two hex digits.
bool IsWellFormedUrlText(const std::string& url);
// Starts "xdg-open" (looked up on PATH) with the URL as its only argument; no shell is
// involved and no descriptor beyond stdin, stdout and stderr is inherited. True when the
// process started. The caller checks which schemes it allows.
bool LaunchUrlHandler(const std::string& url);

}  // namespace mrv::platform
