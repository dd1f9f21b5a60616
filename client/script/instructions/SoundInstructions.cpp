// The sound, music and jingle instructions and the tagged sounds and mixer buses, over the
// process-wide sound manager. Without a sound manager each pops its arguments and does nothing.
#include <cstdint>

#include "client/audio/SoundManager.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"

namespace mrv {
namespace {

// Script sounds: type 8, no distance test, any area, the check-bus flag off.
constexpr int32_t kScriptSoundType = 8;
// Passed by OpPlayTaggedSound alone; the untagged sounds go out as type 8.
constexpr int32_t kTaggedSoundType = 9;
constexpr int32_t kScriptBus = 6;
constexpr int32_t kAlternateBus = 8;
// The rate handed on when an instruction carries none of its own.
constexpr int32_t kScriptRate = 255;
constexpr int32_t kFullVolume = 255;
constexpr int32_t kMusicStopType = 12;
constexpr float kMusicFadeSeconds = 1.2f;

// The initial volume and rate stand for arguments an instruction does not carry; PopPlay
// overwrites sound, loops and delay in either case.
struct PlayArgs {
    int32_t sound = -1, loops = 0, delay = 0, volume = kFullVolume, rate = kScriptRate;
};

// Pops (sound, loops, delay[, volume[, rate]]) as the instruction lays them out.
bool PopPlay(ScriptState& state, PlayArgs& a, bool withVolume, bool withRate)
{
    // The last value pushed comes off first, so the optional arguments are popped before the fixed
    // ones. With a volume and no rate, a script that pushed 50, 1, 0, 128 gives volume 128, delay
    // 0, loops 1 and sound 50, and the rate stays 255. A wrong flag would shift each value into
    // its neighbour's field.
    if (withRate) a.rate = state.PopInt();
    if (withVolume) a.volume = state.PopInt();
    a.delay = state.PopInt();
    a.loops = state.PopInt();
    a.sound = state.PopInt();
    // One test after the pops is enough: a stack that ran dry leaves the fault mark set, and the
    // caller then drops the whole set.
    return !state.Faulted();
}

// The shared body of the six untagged sound instructions, which differ only in the optional
// arguments they pop and in the bus. The arguments are popped before the manager is looked up, so
// the stack ends up the same with or without audio.
ScriptStatus& PlaySound(ScriptState& state, bool withVolume, bool withRate, int32_t bus)
{
    PlayArgs a;
    if (!PopPlay(state, a, withVolume, withRate)) return ScriptStatus::Failed;
    if (SoundManager* sound = SoundManager::Instance()) {
        (void)sound->PlayDelayed(kScriptSoundType, a.sound, a.loops, a.volume, bus, SoundManager::kRangeUnlimited, 0,
                                 0, Vector3(), -1, a.rate, a.delay);
    }
    return ScriptStatus::Continue;
}

}  // namespace

// Takes three ints; volume and rate both stay at 255.
ScriptStatus& OpPlaySound(ScriptClient&, ScriptState& state) { return PlaySound(state, false, false, kScriptBus); }
ScriptStatus& OpPlaySoundAtVolume(ScriptClient&, ScriptState& state)
{
    return PlaySound(state, true, false, kScriptBus);
}
// Behaves exactly as OpPlaySoundAtVolume does, so a change to one normally belongs in both.
ScriptStatus& OpPlaySoundAtVolumeAgain(ScriptClient&, ScriptState& state)
{
    return PlaySound(state, true, false, kScriptBus);
}
ScriptStatus& OpPlaySoundOnAlternateBus(ScriptClient&, ScriptState& state)
{
    return PlaySound(state, true, false, kAlternateBus);
}
// Takes five ints: sound, loops, delay, volume, rate.
ScriptStatus& OpPlaySoundAtRate(ScriptClient&, ScriptState& state) { return PlaySound(state, true, true, kScriptBus); }
ScriptStatus& OpPlaySoundAtRateAgain(ScriptClient&, ScriptState& state)
{
    return PlaySound(state, true, true, kScriptBus);
}

ScriptStatus& OpPlayMusic(ScriptClient&, ScriptState& state)
{
    const int32_t track = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (SoundManager* sound = SoundManager::Instance()) sound->PlayMusic(track, kFullVolume, 0);
    return ScriptStatus::Continue;
}

ScriptStatus& OpPlayMusicAtVolume(ScriptClient&, ScriptState& state)
{
    (void)state.PopInt();
    // The int pushed last has just been dropped; without that pop the volume would be read from
    // the wrong place. Pushing 7, 100, 3 plays track 7 at volume 100.
    const int32_t volume = state.PopInt();
    const int32_t track = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (SoundManager* sound = SoundManager::Instance()) sound->PlayMusic(track, volume, 0);
    return ScriptStatus::Continue;
}

ScriptStatus& OpPlayJingle(ScriptClient&, ScriptState& state)
{
    (void)state.PopInt();
    // The jingle lies below an int that is popped only to reach it.
    const int32_t jingle = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (SoundManager* sound = SoundManager::Instance()) sound->PlayJingle(jingle, kFullVolume);
    return ScriptStatus::Continue;
}

ScriptStatus& OpPlayJingleAtVolume(ScriptClient&, ScriptState& state)
{
    // Here the unused int lies between the two used ones: pushing 12, 0, 200 plays jingle 12 at
    // volume 200.
    const int32_t volume = state.PopInt();
    (void)state.PopInt();
    const int32_t jingle = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (SoundManager* sound = SoundManager::Instance()) sound->PlayJingle(jingle, volume);
    return ScriptStatus::Continue;
}

// A tagged sound is held with its start delay until the tag is released; tag -1 starts at once.
ScriptStatus& OpPlayTaggedSound(ScriptClient&, ScriptState& state)
{
    // The tag was pushed after the five play arguments, so it has to come off before PopPlay runs.
    const int32_t tag = state.PopInt();
    PlayArgs a;
    if (!PopPlay(state, a, true, true)) return ScriptStatus::Failed;
    SoundManager* sound = SoundManager::Instance();
    if (sound == nullptr) return ScriptStatus::Continue;
    SoundVoice* voice = sound->Play(sound, kTaggedSoundType, a.sound, a.loops, a.volume, kScriptBus,
                                    SoundManager::kRangeUnlimited, 0, 0, Vector3(), -1, a.rate, false);
    // Without a voice there is nothing to hold or start, and the script simply goes on.
    if (voice == nullptr) return ScriptStatus::Continue;
    // The popped delay matters only for a held voice; with tag -1 it is not used.
    if (tag != -1)
        sound->HoldVoiceInGroup(tag, *voice, a.delay);
    else
        voice->Play();
    return ScriptStatus::Continue;
}

ScriptStatus& OpReleaseTaggedSounds(ScriptClient&, ScriptState& state)
{
    const int32_t tag = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // Acts on the group that OpPlayTaggedSound filled under the same tag.
    if (SoundManager* sound = SoundManager::Instance()) sound->ReleaseVoiceGroup(tag);
    return ScriptStatus::Continue;
}

ScriptStatus& OpStopTaggedSounds(ScriptClient&, ScriptState& state)
{
    const int32_t tag = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (SoundManager* sound = SoundManager::Instance()) sound->StopVoiceGroup(tag);
    return ScriptStatus::Continue;
}

// Fades the track out over 1.2 s and reports it unless it played on the login bus; the jingle
// and the other buses' voices play on.
ScriptStatus& OpStopMusicTrack(ScriptClient&, ScriptState&)
{
    SoundManager* sound = SoundManager::Instance();
    if (sound == nullptr) return ScriptStatus::Continue;
    if (SoundVoice* voice = sound->currentMusicVoice) {
        voice->soundType = kMusicStopType;
        voice->FadeOut(kMusicFadeSeconds);
        // The callback is optional, so it is tested before the call.
        if (sound->jingleFinished && voice->bus != SoundManager::kLoginMusicBus)
            sound->jingleFinished(sound->currentMusicId);
    }
    // The id is cleared only after the callback, which is given the old one. Both fields are reset
    // even when no voice was playing.
    sound->currentMusicVoice = nullptr;
    sound->currentMusicId = -1;
    return ScriptStatus::Continue;
}

ScriptStatus& OpCreateMixerBus(ScriptClient&, ScriptState& state)
{
    // The script pushes id, parent, gain, and CreateBus takes them in that same order.
    const int32_t gain = state.PopInt();
    const int32_t parent = state.PopInt();
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (SoundManager* sound = SoundManager::Instance()) sound->CreateBus(id, parent, gain);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSetMixerBusVolume(ScriptClient&, ScriptState& state)
{
    const int32_t volume = state.PopInt();
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (SoundManager* sound = SoundManager::Instance()) sound->SetBusVolume(id, volume);
    return ScriptStatus::Continue;
}

}  // namespace mrv
