#include "client/scene/SceneEntity.h"

namespace mrv {

const std::shared_ptr<PlayerEntity>& PlaceholderEntity::Get()
{
    // Never destroyed: a character stays registered with the device listeners, which may be gone
    // at exit.
    static const std::shared_ptr<PlayerEntity>* entity = new std::shared_ptr<PlayerEntity>(std::make_shared<PlayerEntity>());
    return *entity;
}

}  // namespace mrv
