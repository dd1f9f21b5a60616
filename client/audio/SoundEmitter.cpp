/*
 * Keeps up to five voices in slots and moves them with the emitter. PlaySound puts a voice in the
 * first free slot, UpdateSounds follows it, and finished or stopped voices leave through HandBack.
 * That passes ownership to the manager, whose Update frees a voice's record only when the owner is
 * the manager itself or null. The slots point into the manager's pool without owning anything, so
 * they must not be followed once the manager is gone.
 */
#include "client/audio/SoundEmitter.h"

namespace mrv {

SoundEmitter::~SoundEmitter()
{
    // Without a manager its pool is gone as well, so the slots are left unread.
    if (SoundManager::Instance() == nullptr) return;
    for (std::shared_ptr<SoundVoice>& slot : voices)
        if (slot) HandBack(slot);
}

void SoundEmitter::HandBack(std::shared_ptr<SoundVoice>& slot)
{
    SoundManager* manager = SoundManager::Instance();
    // A voice that has passed to another owner keeps it; only this emitter's own claim is given
    // up.
    if (slot->owner == this) slot->owner = manager;
    slot.reset();
}

SoundVoice* SoundEmitter::PlaySound(int32_t id, int32_t volume, int32_t rangeType, int32_t innerRange,
                                    int32_t outerRange, const Vector3& position, int32_t playCount, int32_t bus,
                                    int32_t soundType, int32_t level, int32_t rate)
{
    SoundManager* manager = SoundManager::Instance();
    if (manager == nullptr) return nullptr;
    for (std::shared_ptr<SoundVoice>& slot : voices) {
        if (slot) continue;
        SoundVoice* voice = manager->Play(this, soundType, id, playCount, volume, bus, rangeType, innerRange,
                                          outerRange, position, level, rate, false);
        if (voice == nullptr) return nullptr;
        // The manager hands out the voice unstarted. If its sound is still loading, this records
        // the request and the voice starts once it has a channel.
        voice->Play();
        // The slot refers to the pool's record; the manager frees it once handed back.
        slot = std::shared_ptr<SoundVoice>(std::shared_ptr<SoundVoice>(), voice);
        return voice;
    }
    return nullptr;
}

bool SoundEmitter::PlaySound(const SoundRequest& request)
{
    SoundManager* manager = SoundManager::Instance();
    if (manager == nullptr) return false;
    if (manager->runState != SoundManager::kRunning) {
        // Without an audio output the voice is only a record of the request.
        for (std::shared_ptr<SoundVoice>& slot : voices) {
            if (slot) continue;
            slot = manager->Play(request);
            return slot != nullptr;
        }
        return false;
    }
    // Both ranges go from tiles to world units here: a range of 3 becomes 1536. The voice then
    // gets the range in tiles back in its own field.
    SoundVoice* voice = PlaySound(request.id, request.volume, request.rangeType, request.innerRange * 512, request.range * 512,
                                  request.position, request.loops, request.bus, request.soundType, request.level,
                                  request.rate);
    if (voice != nullptr) voice->range = request.range;
    return voice != nullptr;
}

namespace {

// A slot refers to a voice of the manager's pool without owning it (an empty control block);
// such a voice is gone with its manager.
bool Gone(const std::shared_ptr<SoundVoice>& slot)
{
    return slot.use_count() == 0 && SoundManager::Instance() == nullptr;
}

}  // namespace

void SoundEmitter::StopAllSounds()
{
    for (std::shared_ptr<SoundVoice>& slot : voices) {
        if (!slot) continue;
        if (Gone(slot)) {
            slot.reset();
            continue;
        }
        const int32_t type = slot->soundType;
        // Read before HandBack, which empties the slot.
        if ((type < 3 || type > 7) && type != 14) slot->StopAtOnce();
        HandBack(slot);
    }
}

bool SoundEmitter::UpdateSounds() { return UpdateVoicePositions(); }

bool SoundEmitter::UpdateVoicePositions()
{
    SoundManager* manager = SoundManager::Instance();
    if (manager == nullptr) return false;
    const Vector3 position = GetSoundPosition();
    for (std::shared_ptr<SoundVoice>& slot : voices) {
        if (!slot) continue;
        SoundVoice& voice = *slot;
        if (voice.state == SoundVoice::kStateStopped || voice.state == SoundVoice::kStateDone) {
            HandBack(slot);
        } else if (voice.area == -1 || voice.area == manager->listenerLevel) {
            if (voice.rangeType != SoundManager::kRangeUnlimited && voice.soundType != 1 && voice.soundType != 2)
                voice.position = Vector3(position.x, 0.0f, position.z);
        } else {
            // The slot stays filled on this pass; a later update finds the voice stopped and hands
            // it back.
            voice.StopAtOnce();
        }
    }
    return true;
}

void SoundEmitter::StopSound(int32_t soundType, float fadeSeconds)
{
    for (std::shared_ptr<SoundVoice>& slot : voices) {
        // Comes before the type test, because reading soundType through a slot whose manager is
        // gone would touch freed memory.
        if (slot && Gone(slot)) slot.reset();
        if (!slot || slot->soundType != soundType) continue;
        slot->Stop(fadeSeconds);
        HandBack(slot);
    }
}

SoundVoice* SoundEmitter::FindVoice(int32_t id) const
{
    for (const std::shared_ptr<SoundVoice>& slot : voices) {
        if (!slot) continue;
        // The loader's id wins over the record's own, which serves for voices that have no loader.
        if ((slot->sound ? slot->sound->GetId() : slot->id) == id) return slot.get();
    }
    return nullptr;
}

bool SoundEmitter::HasVoiceOfType(int32_t soundType) const
{
    for (const std::shared_ptr<SoundVoice>& slot : voices)
        if (slot && slot->soundType == soundType) return true;
    return false;
}

int32_t SoundEmitter::ActiveVoices() const
{
    int32_t n = 0;
    for (const std::shared_ptr<SoundVoice>& slot : voices) n += slot ? 1 : 0;
    return n;
}

}  // namespace mrv
