// A render-target pool that records, in order, the targets handed back to it.
#pragma once

#include <vector>

#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"

namespace mrv::test {

class TargetReleaseLog final : public RenderTargetManager {
public:
    explicit TargetReleaseLog(const char* name) : RenderTargetManager(name, 8, -1) {}
    void Release(RenderTargetHandle& handle) override
    {
        released.push_back(handle.get());
        RenderTargetManager::Release(handle);
    }
    std::vector<const RenderTarget_OGL*> released;
};

}  // namespace mrv::test
