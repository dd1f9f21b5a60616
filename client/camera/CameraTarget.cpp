/*
 * Refreshes weak entity references by asking the resolver for the entity again.
 */
#include "client/camera/CameraTarget.h"

namespace mrv {

void EntityRef::Resolve(const EntityResolver& resolver) {
  if (kind == -1) return;
  entity = resolver(kind, id);
}

}  // namespace mrv
