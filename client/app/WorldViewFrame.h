// The client's side of the world view's frame: the world-entry report (client packet 59, the
// milliseconds from entering the world to its first drawn frame) and the parts each frame is
// drawn with.
#pragma once

#include <cstdint>

namespace mrv {

class ClientApp;
class PacketDispatcher;
struct WorldViewRenderParts;

inline constexpr int32_t kWorldEntryReportPacket = 59;

// Queues the report (one big-endian 32-bit value) on the dispatcher's world connection; false,
// with nothing queued, while that connection is not connected.
bool SendWorldEntryReport(PacketDispatcher& dispatcher, uint32_t elapsedMs);

// The frame's parts from the application: the world manager, the world-entry report and, with
// a renderer and device, its post-processing into the default framebuffer; width and height are
// the drawable's size in interface units (0 without a renderer, and nothing is posted).
bool PrepareWorldViewFrame(ClientApp& app, WorldViewRenderParts& parts, int32_t& width, int32_t& height);

}  // namespace mrv
