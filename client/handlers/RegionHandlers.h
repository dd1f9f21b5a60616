// Server packets 64 (region around a chunk with its zone environment), 84 (region from a grid
// of chunk references) and 130 (the world is ready). The first region packet after entering a
// world starts with the world-entry block (the local player's start and every other player's
// map square).
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "client/scene/RegionInterfaces.h"
#include "core/container/Packet.h"

namespace mrv {

// Packet 64's fields after the world-entry block.
struct RegionFields {
    int32_t chunkZ = 0;
    int32_t chunkX = 0;
    int32_t npcCoordinateBits = 0;
    uint8_t check = 0;
    int32_t environmentId = 0;
    int32_t squareX1 = 0;
    int32_t squareZ1 = 0;
    int32_t squareX2 = 0;
    int32_t squareZ2 = 0;
};

// Packet 84's fields after the world-entry block; the grid is read with them.
struct DynamicRegionFields {
    uint8_t check = 0;
    int32_t chunkZ = 0;
    int32_t chunkX = 0;
    int32_t npcCoordinateBits = 0;
    uint8_t modeByte = 0;
    int32_t originChunkX = 0;
    int32_t originChunkZ = 0;
    int32_t rows = 0;
    int32_t columns = 0;
    std::shared_ptr<ChunkGridSource> grid;

    // 4 to 7 for mode bytes 255 to 252.
    int32_t SceneMode() const { return (255 - int32_t(modeByte)) + 4; }
};

// The square of a packed tile position (level bits 28-29, x bits 14-27, z bits 0-13): tile / 64;
// -1 (none) gives square (0, 0).
void SquareOfPackedTile(int32_t packed, int32_t& squareX, int32_t& squareZ);

// The decoders: fields read from the position through the bounded packet; false for a cut
// payload (the check and mode bytes are the handlers' to judge).
bool ReadRegionFields(PacketT& in, RegionFields& fields);
bool ReadDynamicRegionFields(PacketT& in, DynamicRegionFields& fields);

const HandlerStatus& HandleRegion(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleDynamicRegion(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleWorldReady(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv
