/*
 * Builds the callbacks that turn touch input into game-thread work. A listener looks at the swipe
 * or two-touch record, wraps the reaction in a task and posts it through the host, so console,
 * login and interface calls run inside tasks. The closures hold the host as a plain pointer, which
 * must outlive the listeners and any task still queued.
 */
#include "client/app/TouchShortcuts.h"

#include "client/app/ClientNeighbours.h"

namespace mrv {

std::function<void()> ToggleConsoleTask(ITouchShortcutHost* host) {
    return [host] { host->ToggleConsole(); };
}

std::function<void()> DirectLoginTask(ITouchShortcutHost* host) {
    return [host] {
        host->DirectLogin();
        host->ToggleConsole();
    };
}

std::function<bool(const SwipeRecord&)> SwipeShortcutListener(ITouchShortcutHost* host) {
    return [host](const SwipeRecord& swipe) {
        if (swipe.fingers == 4 && swipe.direction == kSwipeDown) {
            host->RunOnMainThread(ToggleConsoleTask(host));
        } else if (swipe.fingers == 4 && swipe.direction == kSwipeLeft) {
            // Tested when the swipe arrives; the posted task does not test it again.
            if (!host->IsDefaultEnvironment() && host->GetMainState() == MainState::LoginScreen) {
                host->RunOnMainThread(DirectLoginTask(host));
            }
        }
        return true;
    };
}

std::function<void()> TwoTouchApplyTask(ITouchShortcutHost* host, const TwoTouchRecord& record) {
    // The record is captured by value because a queued task can run after the caller's reference
    // has ended.
    return [host, record] {
        IInterfaceManager* interfaces = host->Interfaces();
        if (interfaces == nullptr) {
            return;
        }
        if (record.touchA.id != TouchSlot::kFree && record.touchB.id != TouchSlot::kFree) {
            interfaces->ApplyTwoTouch(record);
        } else {
            interfaces->ClearTwoTouchState();
        }
    };
}

std::function<bool(const TwoTouchRecord&)> TwoTouchForwarder(ITouchShortcutHost* host) {
    return [host](const TwoTouchRecord& record) {
        host->RunOnMainThread(TwoTouchApplyTask(host, record));
        return true;
    };
}

}  // namespace mrv
