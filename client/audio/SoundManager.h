// The process-wide sound manager: its audio output, the jingle voice and the three callbacks
// the game gives it (a jingle has ended; is a sound source the local player; is it the tracked
// entity). Each callback slot may be emptied by its owner.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/math/Vector.h"
#include "platform/AudioOutput.h"

namespace mrv {

class ArchiveStore;
class Preferences;

// One playing sound.
struct SoundVoice {
    static constexpr int32_t kFadeStop = 12;
    static constexpr int32_t kStateStarting = 1;
    static constexpr int32_t kStateStopped = 6;
    static constexpr int32_t kStateFading = 7;

    int32_t id = -1;
    int32_t state = kStateStarting;
    int32_t fadeState = 0;
    bool hasSource = false;
    // What an emitter's voice was started with, and where its emitter stands now.
    int32_t volume = 0;
    int32_t range = 0;
    int32_t loops = 0;
    int32_t bus = 0;
    int32_t soundType = 0;
    int32_t rate = 256;
    float fadeSeconds = 0.0f;
    Vector3 position;
};

class SoundEmitter;

// A request to play one sound for an emitter.
struct SoundRequest {
    int32_t id = -1;
    int32_t volume = 255;
    int32_t range = 0;        // tiles; 0 = heard everywhere
    int32_t loops = 0;        // -1 for ever, 0 once
    int32_t bus = 12;
    int32_t soundType = 5;
    int32_t level = -1;       // -1: heard on every level
    int32_t rate = 256;       // 256 = normal
    int32_t percentage = -1;  // -1: none
    Vector3 position;
};

class SoundManager {
public:
    using JingleFinished = std::function<void(int32_t id)>;
    using SourceTest = std::function<bool(int32_t soundId)>;

    // Makes itself the process-wide instance.
    SoundManager(ArchiveStore* store, Preferences* preferences, JingleFinished jingleFinished, SourceTest isLocalPlayer,
                 SourceTest isTrackedEntity);
    // Stops every voice and clears the process-wide pointer.
    ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    // The process-wide instance, or null.
    static SoundManager* Instance();
    // Creates the process-wide instance when there is none; the instance either way.
    static SoundManager* CreateInstance(ArchiveStore* store, Preferences* preferences, JingleFinished jingleFinished,
                                        SourceTest isLocalPlayer, SourceTest isTrackedEntity);
    static void DestroyInstance();

    // Opens or restarts the audio output; false with a log line when it cannot.
    bool StartAudio();
    platform::AudioOutput& Output() { return m_output; }

    // Starts the jingle id as the jingle voice (an earlier one ends and is reported).
    void StartJingle(int32_t id);
    // Ends the jingle voice and reports it.
    void EndJingle();
    SoundVoice* JingleVoice() { return m_jingleVoice.get(); }
    // Drops the jingle voice without reporting it.
    void DropJingleVoice() { m_jingleVoice.reset(); }

    // A new voice for an emitter's sound, or null when the sound cannot play.
    std::shared_ptr<SoundVoice> Play(const SoundRequest& request);
    // Plays an entity's sound through its emitter; refused when the sound's level is not -1 and
    // differs from the listener's.
    bool PlayFromSource(SoundEmitter& emitter, int32_t level, int32_t id, int32_t repeat, int32_t volume,
                        int32_t percentage, int32_t bus, int32_t range, const Vector3& position, int32_t type,
                        int32_t rate);

    ArchiveStore* Store() const { return m_store; }
    Preferences* GetPreferences() const { return m_preferences; }

    JingleFinished jingleFinished;
    SourceTest isLocalPlayer;
    SourceTest isTrackedEntity;
    int32_t currentJingle = -1;
    int32_t pendingJingle = -1;
    // The level the listener stands on.
    int32_t listenerLevel = 0;

private:
    ArchiveStore* m_store;
    Preferences* m_preferences;
    platform::AudioOutput m_output;
    std::unique_ptr<SoundVoice> m_jingleVoice;
};

}  // namespace mrv
