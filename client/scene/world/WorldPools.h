// The world's fixed pools of shared objects, each made on first use and left to its last
// release at exit; a full pool hands out heap objects.
#pragma once

#include <cstdint>
#include <memory>

#include "client/renderer/lighting/PointLight.h"
#include "client/scene/world/EnvironmentParameters.h"
#include "client/values/ChainedHashMap.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {

inline constexpr int32_t kPointLightPoolCapacity = 1024;
inline constexpr int32_t kEnvironmentParametersPoolCapacity = 48;

SharedObjectPool<PointLight>& PointLightPool();
// The squares' environment parameter sets (their environment files).
SharedObjectPool<EnvironmentParameters>& EnvironmentParametersPool();

// The scene's lights by id.
using PointLightTable = ChainedHashMap<uint32_t, std::shared_ptr<PointLight>>;

}  // namespace mrv
