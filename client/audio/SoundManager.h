// The process-wide sound manager: its audio output, the pool of 64 voices, the sound cache, the
// music track and jingle, and the three callbacks the game gives it (a track has finished,
// reported to the server; is a sound's owner the local player; is it the tracked entity). Each
// callback slot may be emptied by its owner.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <list>
#include <unordered_map>

#include "client/audio/AudioSystem.h"
#include "client/audio/SoundLoader.h"
#include "core/math/Vector.h"

namespace mrv {

class ArchiveStore;
class Preferences;

struct SoundVoice;

// What the listener hears through: the camera yaw (radians) the pan is taken against.
class IListenerView {
public:
    virtual ~IListenerView() = default;
    virtual double ListenerYaw() const = 0;
};

// One playing sound: its sound's loader, the mixer channel that carries it once the sound is
// ready, its fade gain, volume and pan (copied to the channel every update), start delay, hold
// and group tag.
struct SoundVoice {
    static constexpr int32_t kFadeStop = 12;
    static constexpr int32_t kStateStarting = 1;
    static constexpr int32_t kStateStopped = 6;
    static constexpr int32_t kStateFading = 7;
    static constexpr int32_t kStateLoading = 2;
    static constexpr int32_t kStateReady = 3;
    static constexpr int32_t kStatePlaying = 4;
    static constexpr int32_t kStateFadingOut = 5;
    static constexpr int32_t kStateDone = 7;
    static constexpr int32_t kTypeEffect = 9;
    static constexpr int32_t kTypeMusic = 10;
    static constexpr int32_t kTypeJingle = 11;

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

    // The manager's voice records: start request, current volume 0..1, the gain's ramp
    // (seconds), start delay (ticks), hold and tag, area and ranges.
    uint8_t startRequested = 0;
    float currentVolume = 1.0f;
    float fadeStart = 1.0f;
    float fadeTarget = 1.0f;
    float fadeLength = 0.0f;
    float fadeRemaining = 0.0f;
    int32_t delay = 0;
    uint8_t held = 0;
    int32_t tag = -1;
    int32_t area = -1;
    int32_t rangeType = 4;
    int32_t innerRange = 0;
    int32_t outerRange = 0;
    const void* owner = nullptr;
    // The key of the sound the voice waits for or plays (-1: none).
    int64_t soundKey = -1;

    std::shared_ptr<SoundLoader> sound;
    MixerChannel* channel = nullptr;
    float gain = 1.0f;
    float baseVolume = 1.0f;
    float pan = 0.0f;
    uint8_t paused = 0;
    // Called before volume and pan go to the channel (the manager's distance step).
    std::function<void(SoundVoice&)> updateCallable;

    // In state 0 or 1 only: the sound, state 2.
    void SetSound(std::shared_ptr<SoundLoader> loader);
    // Starts unless a delay or the hold stops it or the voice is past state 3.
    void Play();
    void Unhold();
    // Once per manager update: the start delay counts down unless held; at 0 the voice starts.
    void TickDelay();
    // No channel: state 6; a running fade-out goes on; states 1 and 7 stay; fade <= 0: state 6;
    // else a fade of the gain to 0 over fade seconds (state 5).
    void Stop(float fadeSeconds);
    // A fade of the gain from from to to; without a fade the gain is to, clamped to 0..1.
    void SetGain(float from, float to, float fadeSeconds);
    // State 6 at once, unless the voice has a channel and is in state 1 or 7.
    void StopAtOnce()
    {
        if (channel == nullptr || (state != kStateStarting && state != kStateDone)) state = kStateStopped;
    }
    void Pause();
    void Resume();
    bool IsAudible(const AudioSystem& audio) const;
    void ReleaseChannel();
    // The per-frame step: waits for the sound, takes a channel, runs the fade, copies volume,
    // gain and pan to the channel.
    void Update(AudioSystem& audio, float seconds);

    // The start step: in state 3 with a channel the channel plays and the voice goes to state
    // 4; in state 3 or below the start-requested flag is set; later states stay.
    void StartNow();
    // With a channel, Stop(seconds): the gain fades out (state 5) unless the voice is in state
    // 1, 5 or 7; without a channel the voice stops at once (state 6).
    void FadeOut(float seconds);
    // The start-delay countdown in ticks; clears the hold.
    void SetStartDelay(int32_t ticks)
    {
        delay = ticks;
        held = 0;
    }
};

class SoundEmitter;

// A request to play one sound for an emitter.
struct SoundRequest {
    int32_t id = -1;
    int32_t volume = 255;
    int32_t range = 0;        // tiles; 0 = heard everywhere
    int32_t innerRange = 0;   // tiles; full volume within it
    int32_t loops = 0;        // -1 for ever, 0 once
    int32_t bus = 12;
    int32_t soundType = 5;
    int32_t level = -1;       // -1: heard on every level
    int32_t rate = 256;       // 256 = normal
    int32_t percentage = -1;  // -1: none
    int32_t rangeType = 4;    // the voice's range type; 4: no distance test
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
    // The audio output and its bus tree.
    AudioSystem& Audio() { return m_audio; }

    // The current jingle's voice, or null.
    SoundVoice* JingleVoice() { return jingleVoice; }

    // A new voice for an emitter's sound, or null when the sound cannot play.
    std::shared_ptr<SoundVoice> Play(const SoundRequest& request);
    // Plays an entity's sound through its emitter. Nothing when the emitter is not audible or
    // on another level than the listener's. The local player's own sounds (isLocalPlayer of the
    // owner id) play unattenuated (range type 4) when bus 1 is audible; others only with a range
    // above 0 tiles, positional out to range x 512 units, when bus 4 is audible, at percentage
    // of the volume unless the owner is the tracked entity. An unset test answers false.
    bool PlayFromSource(SoundEmitter& emitter, int32_t level, int32_t ownerId, int32_t id, int32_t repeat,
                        int32_t volume, int32_t percentage, int32_t bus, int32_t range, const Vector3& position,
                        int32_t type, int32_t rate);

    ArchiveStore* Store() const { return m_store; }
    Preferences* GetPreferences() const { return m_preferences; }

    // The voice pool the world's sounds play from.
    static constexpr int32_t kVoiceCount = 64;
    static constexpr int32_t kRunning = 1;
    static constexpr int32_t kRangeUnlimited = 4;
    static constexpr int32_t kMusicBus = 7;
    static constexpr int32_t kLoginMusicBus = 3;
    static constexpr int32_t kSoundGroupArchive = 14;
    static constexpr int32_t kSoundArchive = 40;
    // The buses PlayFromSource checks for the local player's own and for other sounds.
    static constexpr int32_t kOwnSoundBus = 1;
    static constexpr int32_t kOtherSoundBus = 4;
    static constexpr int32_t kTileUnits = 512;

    // A voice from the pool waiting for its sound (state 2), or null when refused: not running,
    // another area than the listener's, the listener at or beyond the outer range (range type 4
    // has no distance test), a music voice of the current music id or a jingle of the current
    // jingle id, under the stream flag a bus that is missing or silent, no loader, or all 64
    // voices busy. A play count above 0 loops count - 1 times; rate below 1 plays at 256.
    SoundVoice* Play(const void* owner, int32_t soundType, int32_t id, int32_t loops, int32_t volume, int32_t bus,
                     int32_t rangeType, int32_t innerRange, int32_t outerRange, const Vector3& position, int32_t area,
                     int32_t rate, bool streamFlag);
    // Switches the music track to id on bus 7, or bus 3 with the login flag (nothing when it is
    // current).
    void PlayMusic(int32_t id, int32_t volume, int32_t flag);
    // Makes the voice the current music track, fading out the previous one; nothing when its id
    // is already current.
    void PlayMusicObject(SoundVoice* voice);
    // Ends a playing jingle; for id >= 0 and volume > 0 plays the jingle and pauses the music.
    void PlayJingle(int32_t id, int32_t volume);
    // Fades out over 0.15 s every active voice on the bus or below it (a voice on a bus that
    // does not exist is left alone); voices without a channel stop at once.
    void StopBusVoices(int32_t bus);
    // Fades the track out over 1.2 s, stops the jingle at once and every voice under bus 0 over
    // 0.15 s; the pending music report stays.
    void StopMusic();
    // Stops the track (type 12) over fade seconds, at once when fade <= 0; with report set the
    // music-finished callable gets its id unless it played on the login bus.
    void StopMusicWithFade(bool report, float fadeSeconds);
    // A bus under parent ranked by level / 65536, when the output is open.
    void CreateBus(int32_t id, int32_t parent, int32_t level);
    // The bus's volume = value / 65536, clamped to 0..1, when the bus exists.
    void SetBusVolume(int32_t id, int32_t value);
    // One tick: delays count down (a voice whose delay ends starts), requested ready voices
    // start, fades move on by seconds, stopped voices leave the active list.
    void Update(float seconds);

    // The sound cache. The shared loader slot of a sound: its table entry's (refreshed as most
    // recently used), a pending one, or a new started loader's.
    std::shared_ptr<SoundLoader>& GetSound(int32_t id, int32_t streamFlag);
    // flag 1: false when id < 0 or not running, else whether the (now loading) track is ready;
    // flag 0: asks for the effect's file and answers true.
    bool PrefetchSound(int32_t id, int32_t streamFlag);
    // Once per client tick: the use counter moves on and sounds idle for 9000 ticks that no
    // voice holds leave the table.
    void AgeSoundTable();
    void ClearSoundTable();
    // Steps the cached and pending loaders; a ready one moves into the table (older entries
    // leave while the budget is exceeded), a failed one is dropped and its waiting voices stop,
    // and so is a cached track whose later part failed.
    void UpdateSoundTable();
    using LoaderFactory = std::function<std::shared_ptr<SoundLoader>(uint8_t streamFlag)>;
    // Tests: where new loaders come from (SoundLoader on this manager's audio by default).
    void SetLoaderFactory(LoaderFactory factory) { m_loaderFactory = std::move(factory); }
    bool IsCached(int64_t key) const { return m_soundTable.count(key) != 0; }
    size_t CachedCount() const { return m_soundTable.size(); }
    size_t PendingCount() const;
    int32_t RemainingBudget() const { return m_budgetRemaining; }
    uint64_t UseCounter() const { return m_useCounter; }
    // Keys of the cached sounds, least recently used first.
    std::vector<int64_t> CachedKeys() const;

    static constexpr int32_t kSoundBudget = 41943040;
    static constexpr uint64_t kIdleTicks = 9000;

    // Stops the music voice at once (type 12) and keeps its id for a later report; the voice or
    // null when no track plays.
    SoundVoice* StopMusicForReport();
    // Reports the kept track once (track 0 included) through the music-finished callable.
    void ReportStoppedMusic();
    int32_t pendingMusicReport = -1;

    // Distance attenuation and pan of a positional voice against the listener.
    void UpdateVoiceDistance(SoundVoice& voice) const;
    // The distance as the manager takes it: s x r x (s x r x r - 3) x -0.5 with r one refined
    // reciprocal root estimate of s (0 for 0).
    static float Distance(float squared);
    // Play with the manager as owner and stream flag 0; delay > 0 sets the start delay, 0 starts.
    SoundVoice* PlayDelayed(int32_t soundType, int32_t id, int32_t loops, int32_t volume, int32_t bus,
                            int32_t rangeType, int32_t innerRange, int32_t outerRange, const Vector3& position,
                            int32_t area, int32_t rate, int32_t delay);
    void HoldVoiceInGroup(int32_t group, SoundVoice& voice, int32_t delay);
    void ReleaseVoiceGroup(int32_t group);
    void StopVoiceGroup(int32_t group);
    // The listener's view for the pan: the world view's camera, set every drawn frame (null: pan 0).
    const IListenerView* listenerView = nullptr;

    int32_t ActiveCount() const { return m_activeCount; }
    SoundVoice& ActiveVoice(int32_t n) { return m_voices[size_t(m_active[size_t(n)])]; }

    int32_t runState = 0;
    int32_t currentMusicId = -1;
    SoundVoice* currentMusicVoice = nullptr;
    Vector3 listenerPosition;

    JingleFinished jingleFinished;
    SourceTest isLocalPlayer;
    SourceTest isTrackedEntity;
    int32_t currentJingle = -1;
    // 1 while a jingle plays over the (paused) track.
    uint8_t jinglePlaying = 0;
    SoundVoice* jingleVoice = nullptr;
    // The level the listener stands on.
    int32_t listenerLevel = 0;

private:
    ArchiveStore* m_store;
    Preferences* m_preferences;
    AudioSystem m_audio;
    std::array<SoundVoice, kVoiceCount> m_voices;
    std::array<bool, kVoiceCount> m_inUse{};
    std::array<int32_t, kVoiceCount> m_active{};
    int32_t m_activeCount = 0;

    struct CacheEntry {
        int64_t key;
        std::shared_ptr<SoundLoader> loader;
        int32_t size;
        uint64_t lastUse;
    };
    // Step 1 of StopMusic: the track as type 12, faded out over 1.2 s, forgotten.
    void StopTrack();
    // The cross-fade or start of a new track voice, paused under a playing jingle.
    void MakeTrack(SoundVoice& voice, int32_t id);
    void EndOfMusic(const SoundVoice& ended);
    void EndOfJingle();
    void RemoveCached(std::list<CacheEntry>::iterator entry);
    void StopVoicesOf(int64_t key);
    std::list<CacheEntry> m_lru;  // oldest first
    std::unordered_map<int64_t, std::list<CacheEntry>::iterator> m_soundTable;
    std::vector<std::shared_ptr<SoundLoader>> m_pending = std::vector<std::shared_ptr<SoundLoader>>(20);
    uint64_t m_useCounter = 0;
    int32_t m_budgetLimit = kSoundBudget;
    int32_t m_budgetRemaining = kSoundBudget;
    LoaderFactory m_loaderFactory;
    // The five volume preferences behind buses 1 to 5 (0..255), copied on the main thread for
    // the mixing thread's volume sources.
    void CopyBusLevels();
    std::array<std::atomic<int32_t>, 5> m_busLevels{};
};

}  // namespace mrv
