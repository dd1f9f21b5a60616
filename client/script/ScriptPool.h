// The process-wide storage of decoded scripts: 1024 units, each the shared-ownership record and
// one Script, made on first use and guarded by one mutex; while all are live further scripts come
// from the heap. The last release of a script gives its unit back, on any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "client/script/Script.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {

class ScriptPool {
public:
    static constexpr int32_t kCapacity = 1024;

    static SharedObjectPool<Script>& Instance();
    // An empty script with the id, from the pool while it has a free unit.
    static std::shared_ptr<Script> Create(int32_t id) { return Instance().Create(id); }
};

}  // namespace mrv
