// Clipboard text over SDL, always touched on the OS main thread, with the copy other threads read.
#include "platform/Clipboard.h"

#include <SDL.h>

#include <mutex>

#include "platform/MainQueue.h"
#include "platform/Video.h"

namespace mrv::platform {
namespace {

// The mutex guards both fields. hasText is kept apart from text so that a clipboard without text
// is not mistaken for one holding an empty string.
struct ClipboardCopy {
    std::mutex mutex;
    bool hasText = false;
    std::string text;
};

ClipboardCopy& Copy() {
    static ClipboardCopy copy;
    return copy;
}

// OS main thread: the clipboard now, also kept as the copy.
bool ReadLive(std::string& text) {
    bool found = false;
    std::string live;
    if (SDL_HasClipboardText()) {
        if (char* bytes = SDL_GetClipboardText()) {
            live.assign(bytes);
            found = true;
            // SDL allocated this string and live already has its own copy, so it is released here
            // with SDL's own free.
            SDL_free(bytes);
        }
    }
    ClipboardCopy& copy = Copy();
    {
        // Taken only after the SDL calls are done: a slow selection owner then delays this thread
        // alone, not readers waiting for the copy. Both fields are stored even when nothing was
        // found, which clears text left from an earlier read.
        std::lock_guard<std::mutex> lock(copy.mutex);
        copy.hasText = found;
        copy.text = live;
    }
    if (found) {
        text = std::move(live);
    }
    return found;
}

}  // namespace

bool ReadClipboardText(std::string& text) {
    if (!IsVideoInitialised()) {
        return false;
    }
    if (IsOsMainThread()) {
        return ReadLive(text);
    }
    ClipboardCopy& copy = Copy();
    std::lock_guard<std::mutex> lock(copy.mutex);
    if (!copy.hasText) {
        return false;
    }
    text = copy.text;
    return true;
}

bool WriteClipboardText(const char* utf8) {
    if (!IsVideoInitialised()) {
        return false;
    }
    bool ok = false;
    // Capturing ok by reference relies on the wait, which keeps this frame alive while the task
    // runs. If the task does not run, ok stays false and the write counts as failed.
    RunOnMainQueueAndWait([&] {
        ok = SDL_SetClipboardText(utf8 ? utf8 : "") == 0;
        RefreshClipboardCopy();
    });
    return ok;
}

void RefreshClipboardCopy() {
    if (!IsOsMainThread() || !IsVideoInitialised()) {
        return;
    }
    std::string ignored;
    ReadLive(ignored);
}

}  // namespace mrv::platform
