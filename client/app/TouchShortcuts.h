// The game client's touch listeners: four-finger swipes as developer shortcuts (console toggle,
// direct login at the login screen outside the default environment) and two-touch gestures
// handed to the interface manager. Listeners run on the input thread and only post tasks.
#pragma once

#include <functional>

#include "app/input/TouchHandlers.h"
#include "client/app/MainState.h"

namespace mrv {

class IInterfaceManager;

// What the shortcut tasks reach of the application.
class ITouchShortcutHost {
public:
    // At once on the game thread, else queued for the next frame.
    virtual void RunOnMainThread(std::function<void()> task) = 0;
    virtual void ToggleConsole() = 0;
    virtual void DirectLogin() = 0;
    virtual MainState GetMainState() const = 0;
    // The server environment is the default one (0).
    virtual bool IsDefaultEnvironment() const = 0;
    // Null without one.
    virtual IInterfaceManager* Interfaces() = 0;

protected:
    ~ITouchShortcutHost() = default;
};

// Swipe direction codes.
enum SwipeDirection : int32_t { kSwipeUp = 1, kSwipeDown = 2, kSwipeLeft = 3, kSwipeRight = 4 };

// Consumes every swipe (returns true).
std::function<bool(const SwipeRecord&)> SwipeShortcutListener(ITouchShortcutHost* host);
std::function<void()> ToggleConsoleTask(ITouchShortcutHost* host);
std::function<void()> DirectLoginTask(ITouchShortcutHost* host);
// Posts TwoTouchApplyTask with a copy of the record; returns true.
std::function<bool(const TwoTouchRecord&)> TwoTouchForwarder(ITouchShortcutHost* host);
// Both ids set: the record goes to the interface manager; else its two-touch state is cleared.
std::function<void()> TwoTouchApplyTask(ITouchShortcutHost* host, const TwoTouchRecord& record);

}  // namespace mrv
