/*
 * Advances the sound manager, then moves its listener to the local player; without a player or
 * node the listener keeps its last position and level.
 */
#include "client/app/FrameSound.h"

#include "client/audio/SoundManager.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/PlayerEntity.h"

namespace mrv {

void UpdateFrameSound(SoundManager* sound, const PlayerUpdateDecoder* players, float frameSeconds)
{
    if (sound == nullptr) return;
    sound->Update(frameSeconds);
    if (players == nullptr) return;
    const std::shared_ptr<PlayerEntity>& local = players->Get(players->LocalIndex());
    SceneNode* node = local ? local->Node() : nullptr;
    if (node == nullptr) return;
    const Vector3& at = node->GetWorldPosition();
    // Height is dropped: (10, 5, 20) becomes (10, 0, 20).
    sound->listenerPosition = Vector3(at.x, 0.0f, at.z);
    sound->listenerLevel = local->level;
}

}  // namespace mrv
