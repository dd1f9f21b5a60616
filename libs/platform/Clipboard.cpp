// Clipboard text over SDL, always touched on the OS main thread.
#include "platform/Clipboard.h"

#include <SDL.h>

#include "platform/MainQueue.h"
#include "platform/Video.h"

namespace mrv::platform {

bool ReadClipboardText(std::string& text) {
    if (!IsVideoInitialised()) {
        return false;
    }
    bool found = false;
    RunOnMainQueueAndWait([&] {
        if (!SDL_HasClipboardText()) {
            return;
        }
        char* copy = SDL_GetClipboardText();
        if (copy) {
            text.assign(copy);
            found = true;
            SDL_free(copy);
        }
    });
    return found;
}

bool WriteClipboardText(const char* utf8) {
    if (!IsVideoInitialised()) {
        return false;
    }
    bool ok = false;
    RunOnMainQueueAndWait([&] { ok = SDL_SetClipboardText(utf8 ? utf8 : "") == 0; });
    return ok;
}

}  // namespace mrv::platform
