// Test helper: a block reader for tests of the NPC and player update packets that give the
// update blocks no meaning. The first call of a packet moves the position to the payload's end
// and logs "update blocks not read yet" (a call at the payload's end logs nothing); nothing
// else changes. The client itself always installs its own reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/scene/EntityBlockReader.h"
#include "core/container/Packet.h"
#include "core/log/Logger.h"

namespace mrv::test {

class UnreadEntityBlocks final : public EntityBlockReader {
public:
    EntityBlockRead ReadNpcBlocks(NpcEntityList&, const NpcBlockTarget&, int32_t, const EntityBlockTimes&, PacketT& in,
                                  std::string& reason) override
    {
        if (SkipToEnd(in)) return EntityBlockRead::Read;
        reason = "update blocks cut short";
        return EntityBlockRead::Failed;
    }
    bool ReadPlayerBlocks(PlayerUpdateDecoder&, int32_t, const EntityBlockTimes&, PacketT& in) override
    {
        return SkipToEnd(in);
    }
    void ApplyCachedAppearance(PlayerEntity&, const std::vector<uint8_t>&) override {}
    void ApplyCachedHeadIcons(PlayerEntity&, const std::vector<uint8_t>&) override {}
    bool TakesRestOfPayload() const override { return true; }

private:
    static bool SkipToEnd(PacketT& in)
    {
        if (in.Remaining() == 0) return true;
        Logger::Instance().Printf("update blocks not read yet");
        return in.Seek(in.Size());
    }
};

}  // namespace mrv::test
