// Something in the world that plays sounds at its position: five voice slots the sound manager
// fills, moves and frees.
#pragma once

#include <cstdint>
#include <memory>

#include "client/audio/SoundManager.h"

namespace mrv {

class SoundEmitter {
public:
    static constexpr int32_t kVoiceSlots = 5;

    virtual ~SoundEmitter() = default;

    // Starts the sound in the first free slot; false when all five are busy, the sound cannot
    // play or there is no sound manager.
    virtual bool PlaySound(const SoundRequest& request);
    // Stops and frees every voice.
    virtual void StopAllSounds();
    virtual bool IsAudible() const { return true; }
    // Moves the voices to the emitter's position and frees the finished ones.
    virtual void UpdateSounds();
    virtual Vector3 GetSoundPosition() = 0;

    // Stops the voices of one sound type: faded out over fadeSeconds when positive, else at once.
    void StopSound(int32_t soundType, float fadeSeconds);
    int32_t ActiveVoices() const;

    std::shared_ptr<SoundVoice> voices[kVoiceSlots];
};

}  // namespace mrv
