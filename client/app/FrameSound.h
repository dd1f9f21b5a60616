// The sound manager's part of each drawn frame: the manager's update with the frame time, then
// the listener at the local player.
#pragma once

namespace mrv {

class PlayerUpdateDecoder;
class SoundManager;

// Update(frameSeconds) on the manager; then, when the local player's entity has a scene node,
// the listener at (x, 0, z) of its world position and on its level. Nothing without a manager.
void UpdateFrameSound(SoundManager* sound, const PlayerUpdateDecoder* players, float frameSeconds);

}  // namespace mrv
