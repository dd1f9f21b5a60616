// The scenery change packets.
#include "client/handlers/LocHandlers.h"

#include <utility>
#include <vector>

#include "client/config/DefinitionManager.h"
#include "client/config/TickSyncTable.h"
#include "client/config/records/LocTypeList.h"
#include "client/handlers/ZoneHandlers.h"
#include "client/scene/LocRequestQueue.h"
#include "client/scene/MapModules.h"
#include "client/scene/world/MinimapRenderer.h"

namespace mrv {

namespace {

constexpr int32_t kLocAddOpcode = 8;
constexpr int32_t kLocAddCustomOpcode = 41;
constexpr int32_t kLocRemoveOpcode = 45;
constexpr int32_t kLocAnimateOpcode = 79;
constexpr int32_t kLocPreloadOpcode = 151;
constexpr const char* kCut = "payload cut short";

// The world code negates these three components of a block that came with a packet.
LocTransform Stored(LocTransform t)
{
    // Callers run this only on a block they have just read; a shape without a block keeps its
    // default transform as it is. Rotation values 1 and 3 and the scale keep their sign.
    t.rotation[0] = -t.rotation[0];
    t.rotation[2] = -t.rotation[2];
    t.offset[1] = -t.offset[1];
    return t;
}

// Bits 0-1 are the rotation and bits 2-6 the shape: 43 (0x2B) gives shape 10, rotation 3. Bit 7 is
// left out because the packets give it opposite meanings, so each handler tests it for itself.
LocShapeBlock ShapeOf(uint8_t shapeByte)
{
    LocShapeBlock block;
    block.shape = (shapeByte >> 2) & 31;
    block.rotation = shapeByte & 3;
    return block;
}

LocPlacementTile PlacementOf(const HandlerContext& context, uint8_t offsetByte)
{
    // The byte is only an offset, resolved against the zone held in the context at this moment, so
    // the same byte names another tile once the zone changes.
    const ZoneTile tile = ZoneTileOf(context.zone, offsetByte);
    return LocPlacementTile{tile.level, tile.x, tile.z};
}

// The minimap draws its squares again around a changed main part; second parts are not told.
void TellMinimap(const HandlerContext& context, const std::shared_ptr<LocRequest>& request)
{
    MinimapRenderer* renderer = context.minimap != nullptr ? context.minimap->Renderer() : nullptr;
    if (renderer != nullptr) renderer->OnLocChanged(request);
}

// Shapes 2 and 8 have a second part: 23 turned one quarter further, 24 turned half.
void PushSecondPart(HandlerContext& context, const LocRequest& main)
{
    // The second part takes the main part's transform as well as its tile, so both are shifted,
    // turned and scaled alike.
    LocShapeBlock second{0, 0, main.transform};
    if (main.shape == 2) {
        second.shape = 23;
        // The mask wraps the quarter turns: a main part at rotation 3 gives (3 + 1) & 3 = 0 here,
        // and (3 + 2) & 3 = 1 for shape 8.
        second.rotation = (main.rotation + 1) & 3;
    } else if (main.shape == 8) {
        second.shape = 24;
        second.rotation = (main.rotation + 2) & 3;
    } else {
        return;
    }
    std::shared_ptr<LocRequest> part = CreateLocSubRequest(main.kind, main.locId, main.animationId,
                                                           LocPlacementTile{main.level, main.x, main.z}, second);
    // CreateLocSubRequest takes no customisation, so it is handed over here; the caller must have
    // set it on the main request before this runs.
    part->customisation = main.customisation;
    context.locRequests->Push(std::move(part));
}

// Reads a count byte, then that many values, at most 255. The loop stops after the first failed
// read, whose value has already been pushed, so the list may be used only once in.Failed() is
// known to be false.
template <typename T, typename ReadOne>
bool ReadList(PacketT& in, std::vector<T>& out, ReadOne readOne)
{
    const uint8_t count = in.ReadU8();
    for (uint32_t i = 0; i < count && !in.Failed(); ++i) out.push_back(T(readOne()));
    return !in.Failed();
}

}  // namespace

LocTransform ReadLocTransform(PacketT& in)
{
    LocTransform t;
    // The flags decide the block's length: 0x25 names the rotation, offset y and scale x, so 1 + 8
    // + 2 + 2 = 13 bytes are read.
    const uint8_t flags = in.ReadU8();
    if (flags & 0x01) {
        // The division maps the signed range to -1 up to just below 1: 16384 becomes 0.5.
        for (float& r : t.rotation) r = float(in.ReadI16()) / 32768.0f;
    }
    for (int axis = 0; axis < 3; ++axis) {
        if (flags & (0x02 << axis)) t.offset[axis] = float(in.ReadI16());
    }
    // With the uniform bit set, bits 5-7 are ignored and no value is read for them. A raw 192
    // gives a scale of 1.5 on all three axes.
    if (flags & 0x10) {
        const float uniform = float(in.ReadI16()) / 128.0f;
        for (float& s : t.scale) s = uniform;
    } else {
        for (int axis = 0; axis < 3; ++axis) {
            if (flags & (0x20 << axis)) t.scale[axis] = float(in.ReadI16()) / 128.0f;
        }
    }
    return t;
}

const HandlerStatus& HandleLocAdd(HandlerContext& context, PacketT& in, int32_t)
{
    const uint8_t tile = in.ReadU8();
    // The subtraction wraps within a byte: a wire byte of 200 gives 184 (0xB8), which is shape 14,
    // rotation 0, with the top bit set.
    const uint8_t s = uint8_t(128 - in.ReadU8());
    const int32_t locId = in.ReadI32();
    LocShapeBlock shape = ShapeOf(s);
    // Here a set top bit says that a transform block follows; in HandleLocAddCustom a clear one
    // does. The same bit is passed on to the request.
    const bool announced = (s & 0x80) != 0;
    if (announced) shape.transform = Stored(ReadLocTransform(in));
    if (in.Failed()) return RejectPacket(kLocAddOpcode, kCut);
    // Tested only after the reads, so that inside a batch the position has moved past this packet
    // even when there is no queue.
    if (!context.locRequests) return HandlerStatus::Handled;
    std::shared_ptr<LocRequest> request =
        CreateLocRequest(LocRequestKind::Add, locId, -1, PlacementOf(context, tile), shape, announced);
    TellMinimap(context, request);
    context.locRequests->Push(request);
    PushSecondPart(context, *request);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleLocAddCustom(HandlerContext& context, PacketT& in, int32_t)
{
    const uint8_t tile = uint8_t(in.ReadU8() ^ 0x80);
    const uint8_t flags = in.ReadU8();
    const uint8_t s = in.ReadU8();
    uint8_t id[4] = {};
    in.ReadBytes(id, 4);
    // The id's two halves are swapped on the wire, each half high byte first: bytes 56 78 12 34
    // give 0x12345678.
    const int32_t locId = int32_t(uint32_t(id[2]) << 24 | uint32_t(id[3]) << 16 | uint32_t(id[0]) << 8 | id[1]);
    LocShapeBlock shape = ShapeOf(s);
    const bool announced = (s & 0x80) == 0;
    if (announced) shape.transform = Stored(ReadLocTransform(in));
    std::vector<int32_t> models;
    std::vector<uint16_t> recolours;
    std::vector<uint16_t> retextures;
    // Bit 0 overrules bits 1-3: when it is set no list is read and the request gets no
    // customisation.
    if ((flags & 0x01) == 0) {
        if (flags & 0x02) ReadList(in, models, [&] { return in.ReadI32(); });
        if (flags & 0x04) ReadList(in, recolours, [&] { return in.ReadU16(); });
        if (flags & 0x08) ReadList(in, retextures, [&] { return in.ReadU16(); });
    }
    if (in.Failed()) return RejectPacket(kLocAddCustomOpcode, kCut);
    if (!context.locRequests) return HandlerStatus::Handled;
    std::shared_ptr<LocRequest> request =
        CreateLocRequest(LocRequestKind::AddCustom, locId, -1, PlacementOf(context, tile), shape, announced);
    // A list flagged but sent with count 0 counts as absent, so three empty lists leave the
    // customisation unset. This must come before PushSecondPart, which copies it to the second
    // part.
    if (!models.empty() || !recolours.empty() || !retextures.empty()) {
        request->customisation =
            LocCustomisation::Create(std::move(models), std::move(recolours), std::move(retextures));
    }
    context.locRequests->Push(request);
    PushSecondPart(context, *request);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleLocRemove(HandlerContext& context, PacketT& in, int32_t)
{
    const uint8_t tile = in.ReadU8();
    const uint8_t s = in.ReadU8();
    LocShapeBlock shape = ShapeOf(s);
    // A stand-alone packet ends before any block; inside a batch the block follows.
    if ((s & 0x80) == 0 && !in.Failed() && in.Remaining() > 0) shape.transform = Stored(ReadLocTransform(in));
    if (in.Failed()) return RejectPacket(kLocRemoveOpcode, kCut);
    if (!context.locRequests) return HandlerStatus::Handled;
    std::shared_ptr<LocRequest> request =
        CreateLocRequest(LocRequestKind::Remove, -1, -1, PlacementOf(context, tile), shape, false);
    TellMinimap(context, request);
    // Earlier entries for this placement are cleared before the removal is pushed; since the key
    // is the removal's own, dropping by it after the push could take out the removal too.
    const uint64_t key = request->PlacementKey();
    context.locRequests->ForgetAt(key);
    context.locRequests->DropQueuedAt(key);
    context.locRequests->Push(request);
    PushSecondPart(context, *request);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleLocAnimate(HandlerContext& context, PacketT& in, int32_t)
{
    const uint8_t tile = in.ReadU8();
    const int32_t parameter = uint8_t(128 - in.ReadU8());
    // Negation within a byte: a wire byte of 213 gives 43, which is shape 10, rotation 3.
    const uint8_t s = uint8_t(0 - in.ReadU8());
    uint8_t id[4] = {};
    in.ReadBytes(id, 4);
    // Lowest byte first: bytes 78 56 34 12 give 0x12345678.
    const int32_t animationId = int32_t(uint32_t(id[3]) << 24 | uint32_t(id[2]) << 16 | uint32_t(id[1]) << 8 | id[0]);
    LocShapeBlock shape = ShapeOf(s);
    // The block is optional even when the top bit announces it: a payload that ends here leaves
    // the default transform and is no failure.
    if ((s & 0x80) != 0 && !in.Failed() && in.Remaining() > 0) shape.transform = Stored(ReadLocTransform(in));
    if (in.Failed()) return RejectPacket(kLocAnimateOpcode, kCut);
    if (!context.locRequests) return HandlerStatus::Handled;
    std::shared_ptr<LocRequest> request =
        CreateLocRequest(LocRequestKind::Change, -1, animationId, PlacementOf(context, tile), shape, false);
    request->animationParam = parameter;
    const TickSyncTable* ticks = TickSyncTable::Instance();
    // Both ticks fall back to 0 when their source is absent.
    request->syncTick = ticks ? int32_t(ticks->CurrentTick()) : 0;
    request->clientTick = context.logicTicks ? *context.logicTicks : 0;
    // The last use of the request, so it can be moved; unlike the adds and the removal, no second
    // part is queued.
    context.locRequests->Push(std::move(request));
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleLocPreload(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t locId = in.ReadI32();
    const uint8_t shape = in.ReadU8();
    if (in.Failed()) return RejectPacket(kLocPreloadOpcode, kCut);
    DefinitionManager* definitions = context.definitions;
    // A preload that comes before the definitions are ready is dropped and not retried.
    if (definitions == nullptr || definitions->State() != DefinitionLoadState::Ready) return HandlerStatus::Handled;
    LocTypeList* locs = definitions->Locs();
    if (locs == nullptr) return HandlerStatus::Handled;
    const ArchiveStatus* status = nullptr;
    // Get can give no record or an empty one, so both the pointer and what it points at are tested
    // before use.
    const auto* record = locs->Get(locId, &status);
    // The answer is not needed: asking is what requests the model files.
    if (record != nullptr && *record) (void)(*record)->AreModelsLoaded(shape);
    return HandlerStatus::Handled;
}

}  // namespace mrv
