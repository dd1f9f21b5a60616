// Test helper: an application stand-in for the packet dispatcher that records the main-state
// changes it is asked for and tells its modules first, as the application's setter does.
#pragma once

#include <cstdint>
#include <vector>

#include "app/IClientModule.h"
#include "client/protocol/DispatcherHost.h"

namespace mrv::test {

class RecordingDispatcherHost final : public IDispatcherHost {
public:
    int32_t GetMainState() const override { return state; }
    void SetMainState(int32_t next) override
    {
        if (next == state) return;
        changes.push_back({state, next});
        for (auto it = modules.rbegin(); it != modules.rend(); ++it) (*it)->OnMainStateChange(state, next);
        state = next;
    }
    int32_t GetLoginStep() const override { return loginStep; }
    int32_t GetLoginProgressState() const override { return progress; }
    bool HasQueuedScriptRequests() const override { return scriptRequestQueued; }

    struct Change {
        int32_t from, to;
        bool operator==(const Change&) const = default;
    };

    int32_t state = 0;
    int32_t loginStep = 0;
    int32_t progress = 0;
    bool scriptRequestQueued = false;
    std::vector<IClientModule*> modules;
    std::vector<Change> changes;
};

}  // namespace mrv::test
