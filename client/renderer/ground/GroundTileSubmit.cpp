#include "client/renderer/ground/GroundTileRenderable.h"

namespace mrv {

void GroundTileRenderable::Submit(RenderQueueSlot*, SceneRenderer&, RenderViewDesc&, EffectBlockSet&) {}

}  // namespace mrv
