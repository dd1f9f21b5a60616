// The handlers that do nothing.
#include "client/handlers/IgnoredHandlers.h"

namespace mrv {

const HandlerStatus& HandleIgnoredPayload(HandlerContext&, PacketT&, int32_t) { return HandlerStatus::Handled; }

const HandlerStatus& HandleNoPayload(HandlerContext&, PacketT&, int32_t) { return HandlerStatus::Handled; }

}  // namespace mrv
