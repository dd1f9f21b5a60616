#include "client/audio/SoundEmitter.h"

namespace mrv {

bool SoundEmitter::PlaySound(const SoundRequest& request) {
    SoundManager* manager = SoundManager::Instance();
    if (manager == nullptr) {
        return false;
    }
    for (std::shared_ptr<SoundVoice>& slot : voices) {
        if (slot) {
            continue;
        }
        slot = manager->Play(request);
        return slot != nullptr;
    }
    return false;
}

void SoundEmitter::StopAllSounds() {
    for (std::shared_ptr<SoundVoice>& slot : voices) {
        if (slot) {
            slot->state = SoundVoice::kStateStopped;
        }
        slot.reset();
    }
}

void SoundEmitter::StopSound(int32_t soundType, float fadeSeconds) {
    for (std::shared_ptr<SoundVoice>& slot : voices) {
        if (!slot || slot->soundType != soundType) {
            continue;
        }
        if (fadeSeconds > 0.0f) {
            slot->state = SoundVoice::kStateFading;
            slot->fadeSeconds = fadeSeconds;
        } else {
            slot->state = SoundVoice::kStateStopped;
        }
        slot.reset();
    }
}

void SoundEmitter::UpdateSounds() {
    if (SoundManager::Instance() == nullptr) {
        return;
    }
    bool anyVoice = false;
    for (const std::shared_ptr<SoundVoice>& slot : voices) {
        anyVoice = anyVoice || slot != nullptr;
    }
    if (!anyVoice) {
        return;
    }
    const Vector3 position = GetSoundPosition();
    for (std::shared_ptr<SoundVoice>& slot : voices) {
        if (!slot) {
            continue;
        }
        if (slot->state == SoundVoice::kStateStopped) {
            slot.reset();
            continue;
        }
        slot->position = position;
    }
}

int32_t SoundEmitter::ActiveVoices() const {
    int32_t n = 0;
    for (const std::shared_ptr<SoundVoice>& slot : voices) {
        n += slot ? 1 : 0;
    }
    return n;
}

}  // namespace mrv
