// The GPU queries a model keeps for its mesh parts (one per part in list order, all of one kind):
// a query set from the renderer's pool, which the model fills with ModelQuerySet::Resize.
#pragma once

#include "client/renderer/core/GpuQueryPool.h"

namespace mrv {

using ModelQuerySet = GpuQuerySet;

}  // namespace mrv
