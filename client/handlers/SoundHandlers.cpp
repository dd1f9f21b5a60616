// The sound and music packets.
#include "client/handlers/SoundHandlers.h"

#include <algorithm>

#include "client/audio/SoundManager.h"
#include "client/handlers/WireBytes.h"

namespace mrv {

namespace {

// Decodes the sound and music packets and turns each into calls on the context's sound manager.
// Handlers with a payload read all of it and check for a cut before they look at the manager, so a
// short packet is rejected even when there is no sound, and a full one then counts as handled.
// Effect packets share ReadEffect and PlayEffect; the resulting voice is then started, delayed or
// held in a group under a tag that later packets release or stop.
constexpr const char* kCut = "payload cut short";
constexpr int32_t kEffectBus = 6;
constexpr int32_t kBus8 = 8;
constexpr float kMusicFadeSeconds = 1.2f;
constexpr int32_t kRangeByDistance = 2;
// Scene units along one tile edge: a range of 3 tiles becomes 1536 units.
constexpr int32_t kTileUnits = 512;

struct EffectSound {
    int32_t id = 0;
    int32_t loops = 0;
    int32_t delay = 0;
    int32_t volume = 0;
    int32_t rate = 0;
};

// Reads id, loops, delay, volume and the optional rate in payload order: 8 bytes without the rate,
// 10 with it. The caller must check Failed before using the result.
EffectSound ReadEffect(PacketT& in, bool withRate)
{
    EffectSound s;
    s.id = in.ReadI32();
    s.loops = in.ReadU8();
    s.delay = in.ReadU16();
    s.volume = in.ReadU8();
    s.rate = withRate ? in.ReadU16() : 255;
    return s;
}

SoundVoice* PlayEffect(SoundManager& sound, const EffectSound& s, int32_t bus)
{
    // The voice gets no place in the world: unlimited range, a default position and level -1. The
    // result can be null, so callers test it before use.
    return sound.Play(&sound, SoundVoice::kTypeEffect, s.id, s.loops, s.volume, bus, SoundManager::kRangeUnlimited, 0,
                      0, Vector3(), -1, s.rate, false);
}

const HandlerStatus& PlayEffectOnBus(HandlerContext& context, PacketT& in, int32_t opcode, bool withRate, int32_t bus)
{
    const EffectSound s = ReadEffect(in, withRate);
    // One check after the reads covers them all, and nothing is played from a cut payload.
    if (in.Failed()) return RejectPacket(opcode, kCut);
    if (!context.sound) return HandlerStatus::Handled;
    if (SoundVoice* voice = PlayEffect(*context.sound, s, bus)) StartOrDelay(*voice, s.delay);
    return HandlerStatus::Handled;
}

}  // namespace

void StartOrDelay(SoundVoice& voice, int32_t delay)
{
    // The packet delay is an unsigned 16-bit value, so here it is either 0 or a real wait.
    if (delay != 0) {
        voice.SetStartDelay(delay);
    } else if (voice.delay <= 0 && voice.held == 0) {
        // A voice with a countdown of 30 or a hold set does not get here and stays waiting.
        voice.StartNow();
    }
}

const HandlerStatus& HandlePlaySound(HandlerContext& context, PacketT& in, int32_t)
{
    // Rows 18 and 75 share this body; the log names the first.
    return PlayEffectOnBus(context, in, 18, true, kEffectBus);
}

const HandlerStatus& HandlePlaySoundBus8(HandlerContext& context, PacketT& in, int32_t)
{
    // This packet carries no rate, so asking for one would read two bytes too many and reject a
    // complete payload.
    return PlayEffectOnBus(context, in, 5, false, kBus8);
}

const HandlerStatus& HandlePlayHeldSound(HandlerContext& context, PacketT& in, int32_t)
{
    const EffectSound s = ReadEffect(in, true);
    // The tag follows the effect fields and must be read after them; the release and stop packets
    // name the group by the same number.
    const int32_t tag = in.ReadU16();
    if (in.Failed()) return RejectPacket(178, kCut);
    if (!context.sound) return HandlerStatus::Handled;
    // The voice is not started here. It goes to the group together with its delay, so StartOrDelay
    // must not be called on it as well.
    if (SoundVoice* voice = PlayEffect(*context.sound, s, kEffectBus))
        context.sound->HoldVoiceInGroup(tag, *voice, s.delay);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleReleaseHeldSounds(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t tag = in.ReadU16();
    if (in.Failed()) return RejectPacket(193, kCut);
    if (!context.sound) return HandlerStatus::Handled;
    context.sound->ReleaseVoiceGroup(tag);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleStopTaggedSounds(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t tag = in.ReadU16();
    if (in.Failed()) return RejectPacket(135, kCut);
    if (!context.sound) return HandlerStatus::Handled;
    // Takes the same tag as the release packet but stops the group's voices instead of releasing
    // them.
    context.sound->StopVoiceGroup(tag);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleStopBus8Sounds(HandlerContext& context, PacketT&, int32_t)
{
    // Reaches the voices played through HandlePlaySoundBus8; ordinary effects play on another bus
    // and carry on.
    if (context.sound) context.sound->StopBusVoices(kBus8);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandlePrefetchSoundGroup(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t group = in.ReadI32();
    if (in.Failed()) return RejectPacket(148, kCut);
    // The result is dropped on purpose: a prefetch that does not succeed leaves the packet
    // handled. The second argument, 0 here and 1 in HandlePreloadSound, is all that separates the
    // two requests.
    if (context.sound) (void)context.sound->PrefetchSound(group, 0);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandlePreloadSound(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t id = in.ReadI32();
    if (in.Failed()) return RejectPacket(154, kCut);
    if (context.sound) (void)context.sound->PrefetchSound(id, 1);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleDeclareMixerBus(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t bus = in.ReadU16();
    const int32_t parent = in.ReadU16();
    const int32_t level = in.ReadU16();
    if (in.Failed()) return RejectPacket(161, kCut);
    // An existing bus stays as it is; a new one ranks its voices by the level.
    if (context.sound) context.sound->CreateBus(bus, parent, level);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleSetBusVolume(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t id = in.ReadU16();
    const int32_t volume = in.ReadU16();
    if (in.Failed()) return RejectPacket(162, kCut);
    if (context.sound) context.sound->SetBusVolume(id, volume);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandlePlayMusic(HandlerContext& context, PacketT& in, int32_t)
{
    // The cast to signed makes the stop request possible: 0xFFFFFFFF becomes -1 and takes the fade
    // branch below, while id 0 is still played.
    const int32_t id = int32_t(wire::ReadU32LE(in));
    const int32_t volume = in.ReadU8();
    if (in.Failed()) return RejectPacket(70, kCut);
    if (!context.sound) return HandlerStatus::Handled;
    if (id >= 0) {
        context.sound->PlayMusic(id, volume, 0);
        return HandlerStatus::Handled;
    }
    context.sound->StopMusicWithFade(false, kMusicFadeSeconds);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleStopMusic(HandlerContext& context, PacketT&, int32_t)
{
    if (context.sound) context.sound->StopMusicWithFade(true, kMusicFadeSeconds);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandlePlayAreaMusic(HandlerContext& context, PacketT& in, int32_t)
{
    // The fields use different byte orders, so each needs its own reader and the order of the
    // calls must stay as it is.
    const wire::PackedTile tile = wire::UnpackTile(wire::ReadU32LE(in));
    const int32_t id = int32_t(wire::ReadU32Order16_24_0_8(in));
    const int32_t outer = wire::ReadA(in);
    const int32_t inner = in.ReadU8();
    const int32_t volume = in.ReadU8();
    if (in.Failed()) return RejectPacket(94, kCut);
    SoundManager* sound = context.sound;
    if (!sound) return HandlerStatus::Handled;
    // Tile (10, 20) becomes (5120, 0, 10240); a packet without a tile uses the default position.
    const Vector3 position = tile.none ? Vector3() : Vector3(float(tile.x * kTileUnits), 0.0f, float(tile.z * kTileUnits));
    // The packet gives the outer range first, but Play takes the inner one first. Inner 2 and
    // outer 5 are passed as 1024 and 2560 units.
    SoundVoice* voice = sound->Play(sound, SoundVoice::kTypeMusic, id, 0, volume, SoundManager::kMusicBus,
                                    kRangeByDistance, inner * kTileUnits, outer * kTileUnits, position, tile.level, 256,
                                    false);
    // If no voice was made, the current music is left alone.
    if (voice) sound->PlayMusicObject(voice);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandlePlayJingle(HandlerContext& context, PacketT& in, int32_t)
{
    // The id comes first in a mixed byte order, then the volume through ReadA; a plain read of
    // either would give a wrong value without failing.
    const int32_t id = int32_t(wire::ReadU32Order16_24_0_8(in));
    const int32_t volume = wire::ReadA(in);
    if (in.Failed()) return RejectPacket(27, kCut);
    if (context.sound) context.sound->PlayJingle(id, volume);
    return HandlerStatus::Handled;
}

}  // namespace mrv
