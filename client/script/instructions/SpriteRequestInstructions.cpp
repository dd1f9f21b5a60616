// The request for a component's graphic: the component texture manager pins the sprite for the
// packed graphic id of the component's two 16-bit ids, which the interface's unloading releases.
// A component that does not resolve stands for the empty slot, whose ids are both 0xFFFF.
#include "client/renderer/materials/TextureManager.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/ComponentFrame.h"

namespace mrv {

namespace {

// upper << 16 | lower, where an upper 0xFFFF gives 0xFFFF0000 and a lower 0xFFFF all ones.
int32_t GraphicIdOf(uint16_t upper, uint16_t lower)
{
    const uint32_t high = upper == 0xFFFF ? 0xFFFF0000u : uint32_t(upper) << 16;
    const uint32_t low = lower == 0xFFFF ? 0xFFFFFFFFu : uint32_t(lower);
    return int32_t(high | low);
}

}  // namespace

ScriptStatus& OpRequestComponentSprite(ScriptClient& client, ScriptState& state)
{
    int32_t args[3];
    if (!PopInts(state, args)) return ScriptStatus::Failed;
    const auto [packedId, value, flag] = args;
    const std::shared_ptr<Component> component = FindStaticComponent(client, packedId);
    const int32_t graphic = component ? GraphicIdOf(component->interfaceId, component->componentIndex)
                                      : GraphicIdOf(kNoIndex, kNoIndex);
    if (TextureManager* textures = client.SpriteTextures()) textures->RequestSprite(graphic, value, flag == 1);
    return ScriptStatus::Continue;
}

}  // namespace mrv
