#include "client/handlers/TargetMarkerHandlers.h"

#include "client/scene/TargetMarkerModule.h"

namespace mrv {

namespace {

constexpr int32_t kTargetMarkerOpcode = 54;

}  // namespace

const HandlerStatus& HandleTargetMarker(HandlerContext& context, PacketT& in, int32_t)
{
    TargetMarkerPlan plan;
    if (!TargetMarkerModule::ReadPacket(in, plan)) return RejectPacket(kTargetMarkerOpcode, "cut payload");
    TargetMarkerModule* markers = context.targetMarkers;
    if (markers == nullptr) return HandlerStatus::Handled;
    markers->ClearSlot(plan.slot);
    if (!plan.hasRequest) return HandlerStatus::Handled;
    // A client that knows no marker sprite set drops the request: waiting for a set that never
    // comes would hold back every packet behind this one.
    if (!context.markerFrameCount) return HandlerStatus::Handled;
    const int32_t frames = context.markerFrameCount();
    if (frames <= 0) return HandlerStatus::Retry;
    if (plan.request.iconIndex >= frames) return HandlerStatus::Handled;
    markers->SetRequest(plan.slot, plan.request);
    return HandlerStatus::Handled;
}

}  // namespace mrv
