// The system clipboard's plain-text entry. Any thread: the work runs on the OS main thread
// (the selection is served from its event loop), and callers elsewhere wait for it.
#pragma once

#include <string>

namespace mrv::platform {

// True and text replaced when the clipboard holds text; false and text untouched otherwise
// (also when video is down).
bool ReadClipboardText(std::string& text);
// Replaces the clipboard's content with the text (empty text leaves an empty entry).
bool WriteClipboardText(const char* utf8);

}  // namespace mrv::platform
