// What the camera needs of a scene entity it follows, the callable that finds entities again by
// their reference, and the weak entity reference anchored controllers keep.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/math/Vector.h"

namespace mrv {

// The scene entity as the camera sees it; the scene entities implement it.
class ICameraTarget {
 public:
  virtual ~ICameraTarget() = default;
  // Kind and id under which the entity can be found again; kind -1 for entities that cannot.
  virtual int32_t GetRefKind() const = 0;
  virtual int32_t GetRefId() const = 0;
  virtual int32_t GetLevel() const = 0;
  // The level, plus one where the tile under the entity is drawn a level up.
  virtual int32_t GetRenderLevel() const = 0;
  // The scene node's local position and rotation.
  virtual Vector3 GetLocalPosition() const = 0;
  virtual Quaternion GetLocalRotation() const = 0;
};

// (kind, id) to the entity, or an empty handle when there is none.
using EntityResolver = std::function<std::shared_ptr<ICameraTarget>(int32_t kind, int32_t id)>;

struct EntityRef {
  int32_t kind = -1;
  int32_t id = -1;
  std::weak_ptr<ICameraTarget> entity;

  // Looks the entity up again unless the kind is -1; an empty answer clears the reference.
  // The camera calls it on active controllers only.
  void Resolve(const EntityResolver& resolver);
  // The entity while it lives; empty once it has gone or was never resolved.
  std::shared_ptr<ICameraTarget> Get() const { return entity.lock(); }
};

}  // namespace mrv
