// The camera packets.
#include "client/handlers/CameraHandlers.h"

#include "client/config/DefinitionManager.h"
#include "client/config/LoadJobs.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/scene/RegionInterfaces.h"
#include "client/handlers/WireBytes.h"
#include "client/scene/WorldViewModule.h"
#include "client/state/ChangeTracker.h"
#include "client/state/KeyedValueStore.h"

namespace mrv {

namespace {

// Decodes the camera packets and passes their values to the camera in the context. Handlers with
// fixed fields read them in wire order, test the packet once for a short payload and only then
// call the camera, so a cut packet never reaches it. A missing camera is no error: a complete
// packet still counts as handled. The camera can refuse a move, a turn or a re-target, which ends
// in Retry and leaves the change uncounted.
constexpr const char* kCut = "payload cut short";
constexpr uint32_t kCameraTopic = 9;

void MarkChanged(HandlerContext& context)
{
    if (context.keyedValues) context.keyedValues->MarkChanged();
}

// The world centre of a zone tile: (base + offset) x 512 + 256.
void ZoneTileCentre(const HandlerContext& context, int32_t xOffset, int32_t zOffset, int32_t& x, int32_t& z)
{
    // Without a world view the base is 0, so the offsets count as whole tile positions. With base
    // 3200 and offset 10 the centre is 3210 x 512 + 256 = 1643776.
    const int32_t baseX = context.worldView ? context.worldView->BaseX() : 0;
    const int32_t baseZ = context.worldView ? context.worldView->BaseZ() : 0;
    x = wire::TileCentre(baseX + xOffset);
    z = wire::TileCentre(baseZ + zOffset);
}

// Handled with the change counted, or Retry when the camera could not take the target.
const HandlerStatus& Moved(HandlerContext& context, bool done)
{
    // Returns before the count, so a packet that is retried several times marks one change, on the
    // attempt the camera accepts.
    if (!done) return HandlerStatus::Retry;
    MarkChanged(context);
    return HandlerStatus::Handled;
}

}  // namespace

const HandlerStatus& HandleResetCamera(HandlerContext& context, PacketT& in, int32_t)
{
    const uint8_t mode = in.ReadU8();
    if (in.Failed()) return RejectPacket(69, kCut);
    // Only mode 1 passes true; 0 and 2 to 255 all pass false.
    if (context.camera) context.camera->ResetCamera(mode == 1);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleResetCameraDefault(HandlerContext& context, PacketT&, int32_t)
{
    // The defaults record's camera flag; false before the defaults have loaded.
    const ClientDefaults* defaults = context.definitions ? context.definitions->Defaults().objDefaults.get() : nullptr;
    if (context.camera) context.camera->ResetCamera(defaults ? defaults->cameraFlag : false);
    MarkChanged(context);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleCameraMessage(HandlerContext& context, PacketT& in, int32_t length)
{
    if (context.camera) {
        // The camera reads the payload itself, so this handler has no field checks of its own.
        if (!context.camera->ApplyCameraMessage(in, length)) return RejectPacket(120, kCut);
        // Asked after the message is applied, so that the answer can reflect it.
        if (!context.camera->CameraMessageFlag()) context.camera->ResetRotationSpeed();
    }
    // Marked even without a camera, but not for a rejected message.
    if (context.changes) context.changes->Mark(kCameraTopic);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleCameraAngles(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t pitch = in.ReadU16();
    // The two angles differ in byte order: the bytes 01 00 00 01 give pitch 256 and yaw 256.
    const int32_t yaw = wire::ReadU16LE(in);
    if (in.Failed()) return RejectPacket(29, kCut);
    if (context.camera) context.camera->SetCameraAngles(pitch, yaw);
    MarkChanged(context);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleCameraMoveTo(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t zOffset = in.ReadU8();
    const int32_t speed = wire::ReadS(in);
    const int32_t acceleration = wire::ReadN(in);
    const int32_t xOffset = wire::ReadA(in);
    // The wire holds a quarter of the height: 500 becomes 2000, and the largest value, 65535,
    // becomes 262140.
    const int32_t height = int32_t(wire::ReadU16LEA(in)) * 4;
    // Tested before the camera is looked for, so a cut packet is rejected with or without one.
    if (in.Failed()) return RejectPacket(116, kCut);
    if (!context.camera) return HandlerStatus::Handled;
    int32_t x = 0;
    int32_t z = 0;
    ZoneTileCentre(context, xOffset, zOffset, x, z);
    return Moved(context, context.camera->MoveCameraTo(x, z, height, speed, acceleration, 1));
}

const HandlerStatus& HandleCameraTurnTo(HandlerContext& context, PacketT& in, int32_t)
{
    // The same five values as the move packet, but in another order and with other byte forms, so
    // the two reads cannot be shared.
    const int32_t acceleration = wire::ReadS(in);
    const int32_t height = int32_t(wire::ReadU16BEA(in)) * 4;
    const int32_t xOffset = wire::ReadS(in);
    const int32_t speed = wire::ReadS(in);
    const int32_t zOffset = in.ReadU8();
    if (in.Failed()) return RejectPacket(22, kCut);
    if (!context.camera) return HandlerStatus::Handled;
    int32_t x = 0;
    int32_t z = 0;
    ZoneTileCentre(context, xOffset, zOffset, x, z);
    return Moved(context, context.camera->TurnCameraTo(x, z, height, speed, acceleration));
}

const HandlerStatus& HandleCameraRetarget(HandlerContext& context, PacketT&, int32_t)
{
    if (!context.camera) return HandlerStatus::Handled;
    return Moved(context, context.camera->RetargetCamera());
}

const HandlerStatus& HandleCameraShake(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t amplitude = wire::ReadA(in);
    const int32_t speed = in.ReadU8();
    const int32_t phase = wire::ReadU16LEA(in);
    const int32_t type = in.ReadU8();
    const int32_t jitter = wire::ReadS(in);
    if (in.Failed()) return RejectPacket(104, kCut);
    // The argument order is not the wire order: type is read fourth but passed first.
    if (context.camera) context.camera->SetShake(type, amplitude, speed, phase, jitter);
    MarkChanged(context);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleHiddenAreaFocus(HandlerContext& context, PacketT& in, int32_t)
{
    const wire::PackedTile tile = wire::UnpackTile(wire::ReadU32LE(in));
    if (in.Failed()) return RejectPacket(119, kCut);
    // A packed value that names no tile passes false as the first argument; the packet is still
    // handled and counted.
    if (context.camera) context.camera->SetHiddenAreaFocus(!tile.none, tile.level, tile.x, tile.z);
    MarkChanged(context);
    return HandlerStatus::Handled;
}

}  // namespace mrv
