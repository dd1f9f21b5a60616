/*
 * Passes over the update blocks of NPC and player packets without decoding them: both read calls
 * go through one helper that moves the packet to its end and logs when bytes were left. No entity
 * is touched.
 */
#include "client/scene/EntityBlockReader.h"

#include "core/container/Packet.h"
#include "core/log/Logger.h"

namespace mrv {

namespace {

bool SkipToEnd(PacketT& in)
{
    if (in.Remaining() == 0) return true;
    Logger::Instance().Printf("update blocks not read yet");
    return in.Seek(in.Size());
}

}  // namespace

bool UnreadEntityBlocks::ReadNpcBlocks(NpcEntityList&, NpcEntity&, int32_t, const EntityBlockTimes&, PacketT& in)
{
    return SkipToEnd(in);
}

bool UnreadEntityBlocks::ReadPlayerBlocks(PlayerUpdateDecoder&, int32_t, const EntityBlockTimes&, PacketT& in)
{
    return SkipToEnd(in);
}

UnreadEntityBlocks& UnreadEntityBlocks::Instance()
{
    static UnreadEntityBlocks reader;
    return reader;
}

}  // namespace mrv
