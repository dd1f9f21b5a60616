// Something in the world that plays sounds at its position: five voice slots it fills through
// the sound manager, moves along with its owner and hands back to the manager.
#pragma once

#include <cstdint>
#include <memory>

#include "client/audio/SoundManager.h"

namespace mrv {

class SoundEmitter {
public:
    static constexpr int32_t kVoiceSlots = 5;

    SoundEmitter() = default;
    SoundEmitter(const SoundEmitter&) = delete;
    SoundEmitter& operator=(const SoundEmitter&) = delete;
    // Hands back whatever is still in the slots, so no voice keeps a gone owner.
    virtual ~SoundEmitter();

    // A voice of the manager's pool in the first free slot, started; null when all five are
    // busy (the new sound is dropped), the manager refuses it or there is no sound manager.
    virtual SoundVoice* PlaySound(int32_t id, int32_t volume, int32_t rangeType, int32_t innerRange, int32_t outerRange,
                                  const Vector3& position, int32_t playCount, int32_t bus, int32_t soundType,
                                  int32_t level, int32_t rate);
    // The request's fields through the slots above (range in tiles as the outer range); false
    // when nothing plays.
    virtual bool PlaySound(const SoundRequest& request);
    // Empties the slots: voices of types 3 to 7 and 14 play on to their end under the manager,
    // the others stop at once.
    virtual void StopAllSounds();
    virtual bool IsAudible() const { return true; }
    // Moves the voices along and hands back the finished ones; false without a sound manager.
    virtual bool UpdateSounds();
    virtual Vector3 GetSoundPosition() { return Vector3(); }

    // The work of UpdateSounds: finished voices are handed back; on the listener's level (or
    // level -1) a voice takes the emitter's (x, 0, z) unless its range type is 4 or its type 1
    // or 2; on another level it stops.
    bool UpdateVoicePositions();
    // Stops the voices of one sound type (faded over fadeSeconds when positive, a running
    // fade-out goes on) and hands them back.
    void StopSound(int32_t soundType, float fadeSeconds);
    // The first voice (slot order) playing the sound id, or null.
    SoundVoice* FindVoice(int32_t id) const;
    bool HasVoiceOfType(int32_t soundType) const;
    int32_t ActiveVoices() const;

    std::shared_ptr<SoundVoice> voices[kVoiceSlots];

protected:
    // The manager owns the voice from now on; the slot is emptied.
    void HandBack(std::shared_ptr<SoundVoice>& slot);
};

}  // namespace mrv
