// What the packet dispatcher reads of the application that owns it: the main state and its
// setter, the login module's step, the account-creation progress state and whether the script
// system holds deferred requests. The application implements it, so this library never links
// the application's.
#pragma once

#include <cstdint>

namespace mrv {

class IDispatcherHost {
public:
    virtual ~IDispatcherHost() = default;
    virtual int32_t GetMainState() const = 0;
    // Tells every module (the dispatcher among them) before the new state is stored.
    virtual void SetMainState(int32_t state) = 0;
    // 0 while no login is in progress.
    virtual int32_t GetLoginStep() const = 0;
    // The account-creation session's progress state; 30 once its lobby session is established.
    virtual int32_t GetLoginProgressState() const = 0;
    // True while any of the script system's deferred request queues holds a request.
    virtual bool HasQueuedScriptRequests() const = 0;
};

}  // namespace mrv
