// Web addresses and clipboard text for the game code.
#pragma once

#include <string>

namespace mrv {

// Opens an "http://" or "https://" address (exactly these lower-case bytes first) in the
// user's browser; any other text, or one no URL parser accepts, returns false and opens nothing.
bool OpenUrl(const std::string& url);
// Replaces out with the clipboard's text when there is some; leaves it otherwise. Always true.
// Off the OS main thread it answers at once from the copy the event loop keeps there.
bool GetClipboardText(std::string& out);
// Clears the clipboard, then sets its text. False when the clipboard refused.
bool SetClipboardText(const char* utf8);

}  // namespace mrv
