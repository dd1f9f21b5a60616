// The one pool of record blocks behind every group loader.
#include "client/config/TypeGroupLoader.h"

namespace mrv {

SmallBlockPool* AcquireRecordBlockPool() { return SmallBlockHeap::AcquirePool(640, kRecordBlockBytes, 0, 64); }

}  // namespace mrv
