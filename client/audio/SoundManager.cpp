/*
 * Runs a fixed pool of voices and the cache of loaders that supplies their sounds. Play checks
 * whether a sound may be heard, takes a free record and binds a loader; the voice then goes from
 * loading through ready to playing, and Update frees it once it has stopped. Music and jingles are
 * voices of the same pool, tracked by pointer and id, and a jingle pauses the music while it
 * lasts. New loaders wait in the pending list and move to the cache when ready, ordered by last
 * use and limited by a byte budget.
 */
#include "client/audio/SoundManager.h"

#include "client/audio/SoundEmitter.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "client/audio/AudioMixer.h"
#include "client/content/ArchiveRegistration.h"
#include "client/content/ArchiveStore.h"
#include "client/prefs/Preferences.h"
#include "core/log/Logger.h"
#include "core/math/ReciprocalSqrt.h"

namespace mrv {

namespace {
// Fade for a track being replaced or stopped; the quick fade below serves voice groups and whole
// buses.
constexpr float kTrackFadeSeconds = 1.2f;
constexpr float kQuickFadeSeconds = 0.15f;
SoundManager* g_instance = nullptr;
// Holds only a manager made by CreateInstance; one constructed directly is known through
// g_instance alone.
std::unique_ptr<SoundManager> g_owned;
}  // namespace

SoundManager::SoundManager(ArchiveStore* store, Preferences* preferences, JingleFinished jingle,
                           SourceTest localPlayer, SourceTest trackedEntity)
    : jingleFinished(std::move(jingle)),
      isLocalPlayer(std::move(localPlayer)),
      isTrackedEntity(std::move(trackedEntity)),
      m_store(store),
      m_preferences(preferences) {
    g_instance = this;
}

SoundManager::~SoundManager() {
    // The loaders are dropped before the audio closes, because a loader can give its decode job
    // back only while the mixer exists.
    ClearSoundTable();
    m_pending.clear();
    m_audio.Close();
    runState = 0;
    // A manager made later may have taken the pointer over, and it must stay registered.
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

SoundManager* SoundManager::Instance() { return g_instance; }

SoundManager* SoundManager::CreateInstance(ArchiveStore* store, Preferences* preferences, JingleFinished jingle,
                                           SourceTest localPlayer, SourceTest trackedEntity) {
    // When an instance already exists it is returned as it is and the arguments go unused.
    if (g_instance == nullptr) {
        g_owned = std::make_unique<SoundManager>(store, preferences, std::move(jingle), std::move(localPlayer),
                                                 std::move(trackedEntity));
    }
    return g_instance;
}

void SoundManager::DestroyInstance() {
    g_owned.reset();
    g_instance = nullptr;
}

void SoundManager::CopyBusLevels()
{
    // Levels are copied into atomics so that the volume callables given to the buses never touch
    // the preferences themselves.
    if (m_preferences == nullptr) return;
    // The order matters: entry n feeds callable n of the volume set built in StartAudio.
    const VolumeOption* options[5] = {&m_preferences->VolumeMainEffects, &m_preferences->VolumeMainMusic,
                                      &m_preferences->VolumeLoginMusic, &m_preferences->VolumeBackgroundEffects,
                                      &m_preferences->VolumeSpeech};
    for (size_t n = 0; n < 5; ++n) m_busLevels[n].store(options[n]->GetValue(), std::memory_order_relaxed);
}

bool SoundManager::StartAudio() {
    // Buses 1 to 5 follow the volume preferences (0..255 x 0.375 / 255); without preferences
    // they keep their own volumes.
    BusVolumeSet volumes{};
    if (m_preferences != nullptr) {
        CopyBusLevels();
        // A level of 255 gives 0.375 and 128 about 0.188. The callables capture this manager and
        // read the current level on each call, so a changed preference needs no new callable.
        for (size_t n = 0; n < volumes.size(); ++n)
            volumes[n] = [this, n] { return float(m_busLevels[n].load(std::memory_order_relaxed)) * 0.0014705884f; };
    }
    const bool restart = m_audio.Mixer() != nullptr;
    const bool started = restart ? m_audio.Restart(&volumes) : m_audio.Open(MixingParameters(), &volumes);
    if (!started) {
        Logger::Instance().Printf("Sound: the audio output did not open");
        if (restart) {
            // The stopped output plays nothing: every voice stops, the music and jingle with them.
            std::lock_guard<std::mutex> lock(MixerOutputMutex());
            StopMusic();
        }
        return false;
    }
    Logger::Instance().Printf("Sound: audio output on the %s driver", platform::AudioQueueDriver().c_str());
    // Set only after the output opened; until then the pool version of Play refuses each sound.
    runState = kRunning;
    return true;
}

std::shared_ptr<SoundVoice> SoundManager::Play(const SoundRequest& request) {
    if (request.id < 0) {
        return nullptr;
    }
    // This record lies outside the voice pool, so Update does not advance it and it gets no
    // channel. Its loop count is kept as given, whereas the pool version of Play lowers a positive
    // one by 1.
    auto voice = std::make_shared<SoundVoice>();
    voice->id = request.id;
    voice->hasSource = true;
    voice->volume = request.volume;
    voice->range = request.range;
    voice->innerRange = request.innerRange * 512;
    voice->loops = request.loops;
    voice->bus = request.bus;
    voice->soundType = request.soundType;
    voice->rate = request.rate;
    voice->rangeType = request.rangeType;
    voice->position = request.position;
    voice->area = request.level;
    return voice;
}

bool SoundManager::PlayFromSource(SoundEmitter& emitter, int32_t level, int32_t ownerId, int32_t id, int32_t repeat,
                                  int32_t volume, int32_t percentage, int32_t bus, int32_t range,
                                  const Vector3& position, int32_t type, int32_t rate)
{
    if (!emitter.IsAudible() || (level != -1 && level != listenerLevel)) return false;
    const bool own = isLocalPlayer && isLocalPlayer(ownerId);
    if (range == 0 && !own) return false;
    // Sounds of the local player and of others are judged by different buses, and that check is
    // separate from the bus the sound then plays on.
    const BusEntry& checked = m_audio.FindBus(own ? kOwnSoundBus : kOtherSoundBus);
    if (!checked || !(checked->GetEffectiveVolume() > 0.0f)) return false;
    const bool related = isTrackedEntity && isTrackedEntity(ownerId);
    int32_t played = volume;
    // The percentage lowers only sounds of other, untracked sources: 50 of a volume of 200 gives
    // 100. A percentage of -1 leaves the volume alone.
    if (!own && percentage != -1 && !related) played = percentage * volume / 100;
    // The local player's own sounds play without distance falloff.
    const int32_t rangeType = range == 0 || own ? kRangeUnlimited : 0;
    return emitter.PlaySound(id, played, rangeType, 0, range * kTileUnits, position, repeat, bus, type, level, rate) !=
           nullptr;
}

// Starts the channel if there is one; otherwise only the request is recorded, and Update calls
// this again after it has acquired the channel. Past the ready state it does nothing, so repeated
// calls do not restart a sound.
void SoundVoice::StartNow()
{
    if (state > kStateReady) return;
    if (state == kStateReady && channel != nullptr) {
        channel->Play();
        // A voice paused before it had a channel (a track under a jingle) starts paused.
        if (paused != 0) channel->Pause();
        state = kStatePlaying;
    }
    startRequested = 1;
}

void SoundVoice::SetSound(std::shared_ptr<SoundLoader> loader)
{
    // A sound can be bound only before loading begins, so a running voice cannot have its loader
    // swapped.
    if (state != 0 && state != kStateStarting) return;
    sound = std::move(loader);
    state = kStateLoading;
}

void SoundVoice::Play()
{
    // A delayed or held voice does not even record the request; TickDelay or Unhold makes it when
    // the wait is over.
    if (delay > 0 || held != 0 || state > kStateReady) return;
    StartNow();
}

void SoundVoice::Unhold()
{
    held = 0;
    // A delay left on a held voice begins to count only now, since TickDelay skips held voices.
    if (delay == 0 && state <= kStateReady) StartNow();
}

void SoundVoice::TickDelay()
{
    if (delay <= 0 || held != 0) return;
    // With a delay of 25 the 25th tick starts the voice.
    if (--delay == 0 && state <= kStateReady) StartNow();
}

// Without a channel there is nothing to fade, so the voice stops at once. A fade-out already
// running keeps its own length when another fade is asked for, but a length of 0 cuts it short.
// Voices that are starting or done are left as they are.
void SoundVoice::Stop(float fadeSeconds)
{
    if (channel == nullptr) {
        state = kStateStopped;
    } else if (fadeSeconds > 0.0f && state == kStateFadingOut) {
    } else if (state == kStateStarting || state == kStateDone) {
    } else if (fadeSeconds <= 0.0f) {
        state = kStateStopped;
    } else {
        // The fade begins at the present gain, so stopping in the middle of a fade-in causes no
        // jump in loudness.
        fadeStart = gain;
        fadeTarget = 0.0f;
        fadeLength = fadeRemaining = fadeSeconds;
        state = kStateFadingOut;
    }
}

void SoundVoice::SetGain(float from, float to, float fadeSeconds)
{
    if (fadeSeconds > 0.0f) {
        gain = fadeStart = from;
        fadeTarget = to;
        fadeLength = fadeRemaining = fadeSeconds;
    } else {
        // Gain and target are made equal, which is how Update knows that no fade is running.
        gain = fadeTarget = std::clamp(to, 0.0f, 1.0f);
        fadeLength = fadeRemaining = 0.0f;
    }
}

void SoundVoice::Pause()
{
    if (channel != nullptr && channel->GetState() == MixerChannel::kPlaying) channel->Pause();
    // Recorded even without a channel, so that StartNow can pause the channel as soon as it
    // starts.
    paused = 1;
}

void SoundVoice::Resume()
{
    if (channel != nullptr) channel->Resume();
    paused = 0;
}

bool SoundVoice::IsAudible(const AudioSystem& audio) const
{
    const BusEntry& entry = audio.FindBus(bus);
    // A voice on an unknown bus counts as silent.
    return (entry ? entry->GetEffectiveVolume() : 0.0f) * gain * currentVolume > 0.0f;
}

void SoundVoice::ReleaseChannel()
{
    if (state >= kStateLoading && channel != nullptr) {
        channel->Release();
        channel = nullptr;
    }
}

void SoundVoice::Update(AudioSystem& audio, float seconds)
{
    if (state == kStateLoading && sound && sound->IsReady()) state = kStateReady;
    if (state == kStateReady && sound) {
        const std::shared_ptr<AudioQueueMixer>& mixer = audio.Mixer();
        // Without a mixer the voice stays ready and tries again on the next update.
        if (!mixer) return;
        if (channel == nullptr) {
            std::shared_ptr<const SoundResource> resource = sound->GetResource();
            if (resource && !resource->empty()) {
                channel = mixer->Core() ? mixer->Core()->AcquireChannel(bus) : nullptr;
                if (channel == nullptr) {
                    // With no channel to be had the sound is given up instead of waiting, as it
                    // would come too late.
                    state = kStateDone;
                    return;
                }
                channel->SetSource(std::move(resource), sound->GetFormat());
                // Runs before the channel gets its volume and pan, so the first mixed frames
                // already have the right distance and direction.
                if (updateCallable) updateCallable(*this);
                channel->SetVoiceGain(gain);
                channel->SetVolume(currentVolume);
                channel->SetPan(pan);
                channel->SetRequestedLoops(loops);
                channel->SetBusId(bus);
                channel->SetSoundType(soundType);
                channel->SetRate(rate);
                // Carries out a start that was requested while the sound was still loading.
                if (startRequested != 0 && delay <= 0 && held == 0) StartNow();
            }
        }
    }
    if ((state == kStatePlaying || state == kStateFadingOut) && channel != nullptr) {
        const int32_t channelState = channel->GetState();
        // The channel ended by itself; the manager's Update releases it for managed voices.
        if (channelState == MixerChannel::kDropped || channelState == MixerChannel::kFinished) {
            state = kStateDone;
            return;
        }
        if (updateCallable) updateCallable(*this);
        channel->SetVolume(currentVolume);
        if (gain != fadeTarget) {
            if (fadeRemaining <= 0.0f) {
                fadeRemaining = 0.0f;
                gain = fadeTarget;
            } else {
                fadeRemaining -= seconds;
                if (fadeRemaining <= 0.0f) {
                    fadeRemaining = 0.0f;
                    gain = fadeTarget;
                } else {
                    // A straight line over time: from 0.333 to 1.0 in 1.5 s, with 0.75 s left, the
                    // gain is about 0.667.
                    gain = fadeStart + (fadeTarget - fadeStart) * (fadeLength - fadeRemaining) / fadeLength;
                }
            }
        }
        channel->SetVoiceGain(gain);
        channel->SetPan(pan);
        // Only a fade-out ends the voice at zero gain; a playing voice with gain 0 goes on
        // silently.
        if (!(gain > 0.0f) && state == kStateFadingOut) state = kStateStopped;
    }
}

// A square root by way of the reciprocal root: 250000 gives about 500.
float SoundManager::Distance(float squared)
{
    // s x r x (s x r x r - 3) x -0.5 is s times the refined reciprocal root.
    return squared * FastReciprocalSqrt(squared);
}

// Sets volume and pan from the listener's position on the ground plane; height is ignored. It is
// called from SoundVoice::Update through the voice's callable.
void SoundManager::UpdateVoiceDistance(SoundVoice& voice) const
{
    const float dx = voice.position.x - listenerPosition.x;
    const float dz = voice.position.z - listenerPosition.z;
    const float d = Distance(dx * dx + dz * dz);
    const float inner = float(voice.innerRange);
    const float outer = float(voice.outerRange);
    float a;
    if (d < inner) {
        a = 1.0f;
    } else if (d >= outer) {
        a = 0.0f;
    } else {
        // Falls linearly from 1 at the inner range to 0 at the outer: with 512 and 2560, a
        // distance of 1536 gives 0.5. This branch needs inner <= d < outer, so the divisor is
        // above 0 even when the two ranges are equal or swapped.
        a = (inner - d) * (1.0f / (outer - inner)) + 1.0f;
    }
    // The factor 0.9 holds inside the inner range too, so a voice of this kind reaches at most 0.9
    // of its base volume.
    voice.currentVolume = std::clamp(0.9f * a, 0.0f, 1.0f) * voice.baseVolume;
    if (!(a > 0.0f) || voice.rangeType == 2) return;
    if (listenerView == nullptr) {
        voice.pan = 0.0f;
        return;
    }
    // 16384 units make a full turn, so one radian is 16384 / 2 pi units.
    constexpr float kUnitsPerRadian = 2607.594482421875f;
    const int32_t c = int32_t(listenerView->ListenerYaw() * -2607.594482421875);
    const int32_t sAngle = int32_t(std::atan2(dx, dz) * kUnitsPerRadian);
    // The mask wraps negative differences into 0 to 16383 as well.
    int32_t rel = (c + 0x3000 - sAngle) & 0x3fff;
    // Folds the turn onto half a circle, so a source in front and one behind at the same sideways
    // angle pan alike: 12288 becomes 4096.
    if (rel > 8192) rel = 16384 - rel;
    // Near sources get a narrower pan: the spread grows from 8192 at distance 0 to 16384 at 4096
    // units, so a source very close by moves at most about 0.52 off the centre.
    const int32_t spread = !(d > 0.0f) ? 8192 : d >= 4096.0f ? 16384 : int32_t(2.0f * d + 8192.0f);
    // A rel of 4096 gives p = 8192 for each spread, hence f = 1 and a pan of 0, the centre.
    const int32_t p = (rel * spread) / 8192 + ((16384 - spread) >> 1);
    const float f = float(p) * 0.0001220703125f;
    voice.pan = std::clamp(Distance(f) - Distance(2.0f - f), -1.0f, 1.0f);
}

SoundVoice* SoundManager::PlayDelayed(int32_t soundType, int32_t id, int32_t loops, int32_t volume, int32_t bus,
                                      int32_t rangeType, int32_t innerRange, int32_t outerRange,
                                      const Vector3& position, int32_t area, int32_t rate, int32_t delay)
{
    // Owned by the manager itself, so Update frees the voice without anyone handing it back.
    SoundVoice* voice = Play(this, soundType, id, loops, volume, bus, rangeType, innerRange, outerRange, position,
                             area, rate, false);
    if (voice == nullptr) return nullptr;
    if (delay > 0) {
        voice->SetStartDelay(delay);
    } else {
        voice->Play();
    }
    return voice;
}

SoundVoice* SoundManager::StopMusicForReport()
{
    SoundVoice* voice = currentMusicVoice;
    if (voice == nullptr) return nullptr;
    pendingMusicReport = currentMusicId;
    // The voice gives up the music type so that Update does not run EndOfMusic for it when it is
    // freed; the track is reported through ReportStoppedMusic instead.
    voice->soundType = SoundVoice::kFadeStop;
    const bool settling = voice->channel != nullptr &&
                          (voice->state == SoundVoice::kStateStarting || voice->state == SoundVoice::kStateDone);
    if (!settling) voice->state = SoundVoice::kStateStopped;
    currentMusicVoice = nullptr;
    currentMusicId = -1;
    return voice;
}

void SoundManager::ReportStoppedMusic()
{
    // -1 means none; track 0 is a track.
    if (pendingMusicReport > -1 && jingleFinished) {
        // Cleared before the call, so a callback that comes back here does not report the same
        // track twice.
        const int32_t id = pendingMusicReport;
        pendingMusicReport = -1;
        jingleFinished(id);
    }
}

void SoundManager::HoldVoiceInGroup(int32_t group, SoundVoice& voice, int32_t delay)
{
    voice.tag = group;
    voice.delay = delay;
    // The hold keeps the delay from counting, so a whole group can be released together and each
    // voice then waits out its own delay.
    voice.held = 1;
}

void SoundManager::ReleaseVoiceGroup(int32_t group)
{
    for (int32_t n = 0; n < m_activeCount; ++n) {
        SoundVoice& voice = ActiveVoice(n);
        if (voice.tag == group) voice.Unhold();
    }
}

void SoundManager::StopVoiceGroup(int32_t group)
{
    for (int32_t n = 0; n < m_activeCount; ++n) {
        SoundVoice& voice = ActiveVoice(n);
        if (voice.tag != group) continue;
        voice.FadeOut(kQuickFadeSeconds);
        // The tag goes so that a later release or stop of the group passes over this voice while
        // it fades.
        voice.tag = -1;
    }
}

void SoundVoice::FadeOut(float seconds)
{
    if (channel != nullptr) {
        Stop(seconds);
    } else {
        state = kStateStopped;
    }
}

// Takes a voice from the pool, bound but not started: the caller calls Play on it or sets a delay.
// The tests come before a record is taken, so a refused sound leaves the pool as it was. The
// pointer is good only until Update frees the voice.
SoundVoice* SoundManager::Play(const void* owner, int32_t soundType, int32_t id, int32_t loops, int32_t volume,
                               int32_t bus, int32_t rangeType, int32_t innerRange, int32_t outerRange,
                               const Vector3& position, int32_t area, int32_t rate, bool streamFlag)
{
    if (runState != kRunning) return nullptr;
    if (area != -1 && area != listenerLevel) return nullptr;
    if (rangeType != kRangeUnlimited) {
        const float dx = position.x - listenerPosition.x;
        const float dz = position.z - listenerPosition.z;
        if (Distance(dx * dx + dz * dz) >= float(outerRange)) return nullptr;
    }
    // The track or jingle already playing is not started a second time.
    if ((soundType == SoundVoice::kTypeMusic && id == currentMusicId) ||
        (soundType == SoundVoice::kTypeJingle && id == currentJingle))
        return nullptr;
    if (streamFlag) {
        const BusEntry& entry = m_audio.FindBus(bus);
        // A stream on a silent bus is not loaded at all. A music id is kept so that
        // ReportStoppedMusic can still report the track.
        if (!entry || !(entry->GetEffectiveVolume() > 0.0f)) {
            if (soundType == SoundVoice::kTypeMusic) pendingMusicReport = id;
            return nullptr;
        }
    }
    // Without an archive store or a loader source (tests of the pool alone) a voice binds no
    // sound and stays loading.
    std::shared_ptr<SoundLoader> loader;
    if (m_store != nullptr || m_loaderFactory) {
        loader = GetSound(id, streamFlag ? 1 : 0);
        if (!loader) return nullptr;
    }
    const auto free = std::find(m_inUse.begin(), m_inUse.end(), false);
    if (free == m_inUse.end()) return nullptr;
    const int32_t index = int32_t(free - m_inUse.begin());
    m_inUse[size_t(index)] = true;
    // Flag and list entry are taken together and given back together in Update, so the active
    // count matches the number of records in use.
    m_active[size_t(m_activeCount++)] = index;
    SoundVoice& voice = m_voices[size_t(index)];
    // Clears what the record's last sound left behind, such as tag, fade and pause.
    voice = SoundVoice();
    voice.id = id;
    voice.owner = owner;
    voice.soundType = soundType;
    // Counts repeats after the first pass: 1 becomes 0, while 0 and negative values stay as they
    // are.
    voice.loops = loops > 0 ? loops - 1 : loops;
    voice.volume = volume;
    voice.baseVolume = voice.currentVolume = std::clamp(float(volume) * 0.003921569f, 0.0f, 1.0f);
    voice.bus = bus;
    voice.rangeType = rangeType;
    voice.innerRange = innerRange;
    voice.outerRange = outerRange;
    voice.position = Vector3(position.x, 0.0f, position.z);
    voice.area = area;
    voice.rate = rate < 1 ? 256 : rate;
    // The key has to be read before the next line moves the loader away.
    if (loader) voice.soundKey = loader->GetKey();
    voice.SetSound(std::move(loader));
    // Voices of unlimited range get no callable and keep their base volume.
    if (rangeType >= 0 && rangeType <= 2) voice.updateCallable = [this](SoundVoice& v) { UpdateVoiceDistance(v); };
    return &voice;
}

void SoundManager::StopTrack()
{
    if (currentMusicVoice != nullptr) {
        // Retyped so that the fading voice, when it ends, is not taken for the current music and
        // does not clear the track that replaced it.
        currentMusicVoice->soundType = SoundVoice::kFadeStop;
        currentMusicVoice->FadeOut(kTrackFadeSeconds);
    }
    currentMusicVoice = nullptr;
    currentMusicId = -1;
}

void SoundManager::MakeTrack(SoundVoice& voice, int32_t id)
{
    if (currentMusicId >= 0) {
        // Must come before the new id and pointer are stored below, as it clears both.
        StopTrack();
        // Silent for 25 updates, then 0.333 rising to 1.0 over 1.5 s.
        voice.SetGain(0.333f, 1.0f, 1.5f);
        voice.SetStartDelay(25);
    } else {
        voice.Play();
    }
    currentMusicId = id;
    currentMusicVoice = &voice;
    // Under a jingle the new track waits paused until EndOfJingle resumes it.
    if (jinglePlaying != 0) voice.Pause();
}

void SoundManager::PlayMusic(int32_t id, int32_t volume, int32_t flag)
{
    if (id == currentMusicId) return;
    // Tracks stream from archive 40; the login screen's plays on the login-music bus.
    SoundVoice* voice = Play(this, SoundVoice::kTypeMusic, id, 0, volume, flag != 0 ? kLoginMusicBus : kMusicBus,
                             kRangeUnlimited, 0, 0, Vector3(), -1, 256, true);
    // A new track that cannot play still ends the old one.
    if (voice == nullptr) {
        StopTrack();
        return;
    }
    MakeTrack(*voice, id);
}

void SoundManager::PlayMusicObject(SoundVoice* voice)
{
    if (voice == nullptr) {
        StopTrack();
        return;
    }
    const int32_t id = voice->sound ? voice->sound->GetId() : voice->id;
    if (id == currentMusicId) return;
    MakeTrack(*voice, id);
}

void SoundManager::EndOfJingle()
{
    jinglePlaying = 0;
    if (jingleVoice != nullptr) jingleVoice->StopAtOnce();
    jingleVoice = nullptr;
    currentJingle = -1;
    if (currentMusicVoice != nullptr) currentMusicVoice->Resume();
}

void SoundManager::EndOfMusic(const SoundVoice& ended)
{
    // Read before the voice is stopped and the callback runs, so that the answer describes the
    // track as it ended. A track that ended unheard is not reported.
    const bool audible = ended.IsAudible(m_audio);
    if (currentMusicVoice != nullptr) {
        currentMusicVoice->soundType = SoundVoice::kFadeStop;
        currentMusicVoice->StopAtOnce();
        if (audible && jingleFinished && currentMusicVoice->bus != kLoginMusicBus)
            jingleFinished(currentMusicId);
    }
    currentMusicVoice = nullptr;
    currentMusicId = -1;
}

void SoundManager::PlayJingle(int32_t id, int32_t volume)
{
    // The same jingle plays on undisturbed; another one ends it first, even if the new one then
    // fails to start. A negative id or zero volume therefore just ends the current jingle.
    if (jinglePlaying != 0) {
        if (id == currentJingle) return;
        EndOfJingle();
    }
    if (id < 0 || volume == 0) return;
    jingleVoice = Play(this, SoundVoice::kTypeJingle, id, 1, volume, kMusicBus, kRangeUnlimited, 0, 0, Vector3(), -1,
                       256, true);
    if (jingleVoice == nullptr) return;
    // The music is paused only once the jingle has its voice, so a refused jingle does not silence
    // the track.
    if (currentMusicVoice != nullptr) currentMusicVoice->Pause();
    jinglePlaying = 1;
    jingleVoice->Play();
    currentJingle = id;
}

void SoundManager::StopBusVoices(int32_t bus)
{
    for (int32_t n = 0; n < m_activeCount; ++n) {
        SoundVoice& voice = ActiveVoice(n);
        // Takes in voices on the buses below the given one, not just those on the bus itself.
        if (m_audio.IsBusUnder(voice.bus, bus)) voice.FadeOut(kQuickFadeSeconds);
    }
}

void SoundManager::StopMusic()
{
    StopTrack();
    jinglePlaying = 0;
    if (jingleVoice != nullptr) jingleVoice->StopAtOnce();
    jingleVoice = nullptr;
    currentJingle = -1;
    StopBusVoices(0);
}

void SoundManager::StopMusicWithFade(bool report, float fadeSeconds)
{
    if (SoundVoice* voice = currentMusicVoice) {
        voice->soundType = SoundVoice::kFadeStop;
        // The report goes out when the fade begins, while the id is still set, and does not wait
        // for silence.
        voice->Stop(fadeSeconds);
        if (report && jingleFinished && voice->bus != kLoginMusicBus) jingleFinished(currentMusicId);
    }
    currentMusicVoice = nullptr;
    currentMusicId = -1;
}

void SoundManager::CreateBus(int32_t id, int32_t parent, int32_t level)
{
    const std::shared_ptr<AudioQueueMixer>& mixer = m_audio.Mixer();
    // Levels are fractions of 65536: 32768 gives 0.5.
    if (mixer) m_audio.CreateBus(id, mixer->Parameters().sampleRate, parent, {}, float(level) * 0.000015258789f);
}

void SoundManager::SetBusVolume(int32_t id, int32_t value)
{
    if (const BusEntry& bus = m_audio.FindBus(id)) bus->SetVolume(std::clamp(float(value) * 0.000015258789f, 0.0f, 1.0f));
}

// Looks in the cache, then among the pending loaders, and starts a new loader only when both miss,
// so one key is not loaded twice at a time. The result refers to a slot in one of those
// containers; copy the pointer before anything changes them.
std::shared_ptr<SoundLoader>& SoundManager::GetSound(int32_t id, int32_t streamFlag)
{
    const uint8_t flag = streamFlag != 0 ? 1 : 0;
    // Id 10 gives key 20 as an effect and 21 as a stream, so both forms can be cached side by
    // side.
    const int64_t key = int64_t(int32_t(uint32_t(id) * 2u + flag));
    const auto found = m_soundTable.find(key);
    if (found != m_soundTable.end()) {
        found->second->lastUse = m_useCounter;
        // Moving the entry to the end keeps the list sorted by last use, which AgeSoundTable
        // relies on. A splice leaves iterators valid, so the table still points at the entry.
        m_lru.splice(m_lru.end(), m_lru, found->second);
        if (found->second->loader) return found->second->loader;
    }
    for (auto& slot : m_pending)
        if (slot && slot->GetKey() == key) return slot;
    std::shared_ptr<SoundLoader> loader =
        m_loaderFactory ? m_loaderFactory(flag) : std::make_shared<SoundLoader>(flag, &m_audio);
    loader->Start(m_store, id);
    for (auto& slot : m_pending) {
        if (!slot) {
            slot = std::move(loader);
            return slot;
        }
    }
    m_pending.push_back(std::move(loader));
    return m_pending.back();
}

bool SoundManager::PrefetchSound(int32_t id, int32_t streamFlag)
{
    if (streamFlag != 0) {
        if (id < 0 || runState != kRunning) return false;
        const std::shared_ptr<SoundLoader>& loader = GetSound(id, 1);
        return loader && loader->IsReady();
    }
    const ArchiveInfo* info = m_store ? GetArchiveInfo(kSoundGroupArchive) : nullptr;
    // An effect is only requested from the archive, without making a loader; the result is true
    // whether or not the file is there yet.
    if (info != nullptr) (void)m_store->GetFileStatus(*info, uint32_t(id), 0, info->requestClass, false);
    return true;
}

void SoundManager::RemoveCached(std::list<CacheEntry>::iterator entry)
{
    // The size recorded at insertion is given back, not the present one, so the budget stays
    // balanced if a stream has grown since.
    if (m_budgetLimit != 0) m_budgetRemaining += entry->size;
    // The key lives in the list entry, so the table is cleared first. Voices that share the loader
    // keep it alive.
    m_soundTable.erase(entry->key);
    m_lru.erase(entry);
}

void SoundManager::StopVoicesOf(int64_t key)
{
    for (int32_t n = 0; n < m_activeCount; ++n) {
        SoundVoice& voice = ActiveVoice(n);
        if (voice.soundKey != key) continue;
        voice.StopAtOnce();
    }
}

void SoundManager::UpdateSoundTable()
{
    for (auto entry = m_lru.begin(); entry != m_lru.end();) {
        // Fetched ahead because RemoveCached may erase the current entry.
        const auto next = std::next(entry);
        if (entry->loader) {
            entry->loader->Update(0.0f);
            // A track whose later part failed after it became ready would hold its voices
            // waiting for ever: dropped, and its waiting voices stop.
            if (entry->loader->IsFailed()) {
                const int64_t key = entry->key;
                RemoveCached(entry);
                StopVoicesOf(key);
            }
        }
        entry = next;
    }
    for (size_t n = 0; n < m_pending.size(); ++n) {
        if (!m_pending[n]) continue;
        std::shared_ptr<SoundLoader> loader = m_pending[n];
        loader->Update(0.0f);
        if (loader->IsReady()) {
            const int32_t size = loader->GetMemorySize();
            const int64_t key = loader->GetKey();
            const auto same = m_soundTable.find(key);
            if (same != m_soundTable.end()) RemoveCached(same->second);
            if (m_budgetLimit != 0) {
                // The new entry is charged before it joins the list, so eviction cannot hit it.
                // With 100 left and a size of 300, the oldest entries go until 200 bytes are
                // recovered; a sound larger than the whole budget empties the cache and is still
                // kept.
                m_budgetRemaining -= size;
                while (m_budgetRemaining < 0 && !m_lru.empty()) RemoveCached(m_lru.begin());
            }
            m_lru.push_back(CacheEntry{key, loader, size, m_useCounter});
            m_soundTable[key] = std::prev(m_lru.end());
            m_pending[n].reset();
        } else if (loader->IsFailed()) {
            // Voices bound to a failed loader would otherwise stay in the loading state.
            StopVoicesOf(loader->GetKey());
            m_pending[n].reset();
        }
    }
}

void SoundManager::AgeSoundTable()
{
    const uint64_t now = ++m_useCounter;
    // The list runs from the longest unused entry on, so the walk can stop at the first one used
    // within the idle time.
    for (auto entry = m_lru.begin(); entry != m_lru.end() && now - entry->lastUse > kIdleTicks - 1;) {
        const auto next = std::next(entry);
        // A count of 1 is the cache's own reference; a loader that a voice still holds is passed
        // over and looked at again on the next call.
        if (entry->loader.use_count() <= 1) RemoveCached(entry);
        entry = next;
    }
}

void SoundManager::ClearSoundTable()
{
    m_soundTable.clear();
    m_lru.clear();
    m_budgetRemaining = m_budgetLimit;
}

size_t SoundManager::PendingCount() const
{
    // Slots emptied by UpdateSoundTable stay in the list for reuse, so its size would count too
    // many.
    return size_t(std::count_if(m_pending.begin(), m_pending.end(), [](const auto& slot) { return bool(slot); }));
}

std::vector<int64_t> SoundManager::CachedKeys() const
{
    std::vector<int64_t> keys;
    for (const CacheEntry& entry : m_lru) keys.push_back(entry.key);
    return keys;
}

// Loaders are advanced before the voices, so a sound that becomes ready can start in the same
// update. Callbacks may start new voices during the loop; the active count is read again on each
// pass, so these are included.
void SoundManager::Update(float seconds)
{
    CopyBusLevels();
    UpdateSoundTable();
    // Compacts the list in place: if 7 ends in 4, 7, 9, the list becomes 4, 9.
    int32_t kept = 0;
    for (int32_t n = 0; n < m_activeCount; ++n) {
        const int32_t index = m_active[size_t(n)];
        SoundVoice& voice = m_voices[size_t(index)];
        voice.TickDelay();
        if (voice.state == SoundVoice::kStateReady && voice.startRequested != 0 && voice.delay < 1 && voice.held == 0)
            voice.StartNow();
        voice.Update(m_audio, seconds);
        // The manager's own voices tied to another level are cut off here; for its voices an
        // emitter does this itself.
        if (voice.owner == this && voice.area != -1 && voice.area != listenerLevel &&
            voice.state >= SoundVoice::kStateLoading &&
            voice.state <= SoundVoice::kStateFadingOut)
            voice.state = SoundVoice::kStateStopped;
        // An emitter's voice stays until the emitter hands it back.
        const bool managed = voice.owner == this || voice.owner == nullptr;
        if (managed && (voice.state == SoundVoice::kStateStopped || voice.state == SoundVoice::kStateDone)) {
            // Runs while the voice still has its bus, gain and sound, which EndOfMusic and the
            // jingle test need.
            if (voice.owner == this && voice.soundType == SoundVoice::kTypeMusic) EndOfMusic(voice);
            if (voice.owner == this && voice.soundType == SoundVoice::kTypeJingle && voice.sound &&
                voice.sound->GetId() == currentJingle)
                EndOfJingle();
            // Pointers to the record are cleared before it is freed, because Play may hand the
            // same record to another sound.
            if (jingleVoice == &voice) jingleVoice = nullptr;
            voice.ReleaseChannel();
            voice.sound.reset();
            voice.updateCallable = nullptr;
            if (currentMusicVoice == &voice) {
                currentMusicVoice = nullptr;
                currentMusicId = -1;
            }
            m_inUse[size_t(index)] = false;
            continue;
        }
        m_active[size_t(kept++)] = index;
    }
    m_activeCount = kept;
}

}  // namespace mrv
