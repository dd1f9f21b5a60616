// The system clipboard's plain-text entry. On the OS main thread the clipboard itself is read;
// elsewhere a read answers at once from a copy kept on the OS main thread (asking the
// selection's owner, another client, can take a second). Writes run on the OS main thread and
// callers elsewhere wait for them.
#pragma once

#include <string>

namespace mrv::platform {

// True and text replaced when the clipboard holds text; false and text untouched otherwise
// (also when video is down). Off the OS main thread: the clipboard as last seen there.
bool ReadClipboardText(std::string& text);
// Replaces the clipboard's content with the text (empty text leaves an empty entry).
bool WriteClipboardText(const char* utf8);
// OS main thread: reads the clipboard into the copy. The event loop calls it when a window
// gains the focus and when the clipboard changes hands, and every write once it has set the text.
void RefreshClipboardCopy();

}  // namespace mrv::platform
