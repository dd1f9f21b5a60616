// The path-flight payload of the path controllers and the synced look-at curve over arbitrary
// bytes. The first byte picks the player mode (1 to 3) or the synced curve. A failed decode
// leaves the packet and the flight alone; a decoded flight then runs for a few frames and
// stays on its legs, with the distance inside the current leg.
#include <cmath>
#include <memory>

#include "client/camera/PathControllers.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  mrv::PacketT packet(size - 1);
  for (size_t i = 1; i < size; ++i) packet.Data()[i - 1] = data[i];
  const mrv::EntityResolver resolver = [](int32_t, int32_t) { return std::shared_ptr<mrv::ICameraTarget>(); };
  const int32_t pick = data[0] % 4;
  if (pick == 0) {
    mrv::PathSyncedLookAtController synced;
    const bool decoded = synced.Decode(packet, resolver);
    MRV_FUZZ_CHECK(!packet.Failed());
    MRV_FUZZ_CHECK(decoded == synced.IsActive());
    auto linked = std::make_shared<mrv::PathPositionController>(mrv::kPositionPathAccelerate);
    mrv::CameraPath leg;
    leg.SetFirstSegment({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}}, 0.0, 1.0);
    linked->m_player.AddLeg(leg, 0.0, 0.0);
    linked->UpdateDirect({7.0, 0.0, 0.0}, {INFINITY, 0.0, 0.0}, 0.02f);
    synced.SetLink(linked);
    mrv::Vector3d out;
    synced.GetLookAtPoint(out);
    synced.GetPathValue();
    return 0;
  }
  // Types 2, 3 and 4 run player modes 1, 2 and 3.
  mrv::PathPositionController controller(pick + 1);
  mrv::CameraPathPlayer& player = controller.m_player;
  const bool decoded = controller.Decode(packet, resolver);
  MRV_FUZZ_CHECK(!packet.Failed());
  if (!decoded) {
    MRV_FUZZ_CHECK(packet.position == 0);
    MRV_FUZZ_CHECK(!controller.IsActive() && player.Legs().empty());
    return 0;
  }
  MRV_FUZZ_CHECK(controller.IsActive() == !player.Legs().empty());
  MRV_FUZZ_CHECK(player.Pauses().size() == player.Legs().size());
  const mrv::Vector3d speeds[] = {{40.0, 0.0, 0.0}, {1e6, 1e6, 0.0}, {-5.0, 0.0, 0.0}};
  const mrv::Vector3d accelerations[] = {{INFINITY, 0.0, 0.0}, {300.0, 0.0, 0.0}, {NAN, 0.0, 0.0}};
  for (int frame = 0; frame < 12; ++frame) {
    controller.UpdateDirect(speeds[frame % 3], accelerations[(frame / 3) % 3], 0.05f);
    if (player.Legs().empty()) continue;
    MRV_FUZZ_CHECK(player.CurrentLeg() >= 0 && size_t(player.CurrentLeg()) < player.Legs().size());
    mrv::Vector3d eye;
    controller.GetCurrentPoint(eye);
    controller.GetPathValue();
    player.IsFinished();
  }
  std::vector<int32_t> events;
  controller.TakeEvents(events);
  MRV_FUZZ_CHECK(events.empty());  // decoded flights carry no leg events
  return 0;
}
