// The process-wide sound manager as the client tick reaches it: the login track, the sound table's
// aging once per tick. Each call finds the manager anew, so it is safe before start-up and
// after shutdown.
#pragma once

#include "client/app/ClientNeighbours.h"
#include "client/audio/SoundManager.h"

namespace mrv {

class TickSoundManager final : public ISoundManager {
public:
    void PlayMusic(int32_t track, int32_t volume, bool login) override
    {
        if (SoundManager* sound = SoundManager::Instance()) sound->PlayMusic(track, volume, login ? 1 : 0);
    }
    void AgeCache() override
    {
        if (SoundManager* sound = SoundManager::Instance()) sound->AgeSoundTable();
    }
    // The manager keeps playing through a focus change.
    void OnFocusRegained() override {}
};

}  // namespace mrv
