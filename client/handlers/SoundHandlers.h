// The sound and music packets: effect sounds (18, 75, 5), held sounds and their release and
// stop by tag (178, 193, 135), the bus-8 stop (76), prefetch and preload (148, 154), mixer
// buses (161, 162), music (70, 157, 94) and jingles (27). Without a sound manager each packet
// is read and skipped.
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

struct SoundVoice;

// A start delay above 0 sets the voice's countdown (and clears its hold); delay 0 starts the
// voice unless a countdown or a hold keeps it back.
void StartOrDelay(SoundVoice& voice, int32_t delay);

const HandlerStatus& HandlePlaySound(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandlePlaySoundBus8(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandlePlayHeldSound(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleReleaseHeldSounds(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleStopTaggedSounds(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleStopBus8Sounds(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandlePrefetchSoundGroup(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandlePreloadSound(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleDeclareMixerBus(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSetBusVolume(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandlePlayMusic(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleStopMusic(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandlePlayAreaMusic(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandlePlayJingle(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv
