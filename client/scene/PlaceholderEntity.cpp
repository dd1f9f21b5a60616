#include "client/scene/SceneEntity.h"

namespace mrv {

const std::shared_ptr<SceneEntity>& PlaceholderEntity::Get() {
    static const std::shared_ptr<SceneEntity> entity = std::make_shared<SceneEntity>();
    return entity;
}

}  // namespace mrv
