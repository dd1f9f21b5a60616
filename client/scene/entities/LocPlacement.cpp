/*
 * Turns the bytes of a placement file into pooled records and sorts them into a full list, a wall
 * map and a decoration list. DecodePlacements reads two nested runs of deltas, loc ids outside and
 * packed tile positions inside, each closed by a zero, and the other functions serve its inner
 * steps. The records gather in local lists that share them. The caller's containers change only
 * after the last read has succeeded.
 */
#include "client/scene/entities/LocPlacement.h"

#include <limits>

#include "client/renderer/core/WorldCoordinates.h"
#include "core/log/Logger.h"

namespace mrv {

namespace {

// Shapes whose placements enter the wall map: 0, 1, 2, 3, 9 and 23.
constexpr uint32_t kWallShapes = 0x80020F;
constexpr uint8_t kHighestLevel = 3;

bool IsDecorationShape(uint8_t shape) { return shape == 5 || shape == 6 || shape == 8; }

// The extended transform after an attribute byte with bit 0x80.
void ReadExtendedTransform(PacketT& file, LocTransform& transform)
{
    // Each flag says whether its field is in the file, so the reads must keep this order; one read
    // too many or too few would shift everything after it.
    const uint8_t flags = file.ReadU8();
    if ((flags & 0x01) != 0) {
        const float s0 = float(file.ReadI16());
        const float s1 = float(file.ReadI16());
        const float s2 = float(file.ReadI16());
        const float s3 = float(file.ReadI16());
        // Fixed point with 32768 as one: a stored 16384 becomes 0.5, or -0.5 in the negated
        // components 0 and 2.
        transform.rotation[0] = -s0 / 32768.0f;
        transform.rotation[1] = s1 / 32768.0f;
        transform.rotation[2] = -s2 / 32768.0f;
        transform.rotation[3] = s3 / 32768.0f;
    }
    if ((flags & 0x02) != 0) transform.offset[0] = float(file.ReadI16());
    if ((flags & 0x04) != 0) transform.offset[1] = -float(file.ReadI16());
    if ((flags & 0x08) != 0) transform.offset[2] = float(file.ReadI16());
    if ((flags & 0x10) != 0) {
        // A stored 192 gives 1.5 on all three axes. The return then ignores the three single-axis
        // flags, for which no bytes are read.
        const float uniform = float(file.ReadI16()) / 128.0f;
        transform.scale[0] = transform.scale[1] = transform.scale[2] = uniform;
        return;
    }
    if ((flags & 0x20) != 0) transform.scale[0] = float(file.ReadI16()) / 128.0f;
    if ((flags & 0x40) != 0) transform.scale[1] = float(file.ReadI16()) / 128.0f;
    if ((flags & 0x80) != 0) transform.scale[2] = float(file.ReadI16()) / 128.0f;
}

}  // namespace

SharedObjectPool<LocPlacementRecord>& LocPlacementPool()
{
    // Destroyed at exit; placements still held keep its state until their release.
    static SharedObjectPool<LocPlacementRecord> pool("LocPlacementPool", kLocPlacementPoolCapacity);
    return pool;
}

bool ReadIncrementalSmart(PacketT& file, int64_t& value)
{
    value = 0;
    for (;;) {
        if (file.Remaining() == 0) return false;
        // Looks at the byte without consuming it, since it decides whether one or two bytes are
        // read.
        if (file.Data()[file.position] < 0x80) {
            value += file.ReadU8();
            return true;
        }
        const uint16_t piece = file.ReadU16();
        if (file.Failed()) return false;
        if (piece != 0xFFFF) {
            value += int64_t(piece) - 0x8000;
            return true;
        }
        // The largest final piece, 0xFFFE, adds 0x7FFE, so larger values need this continuation:
        // FF FF followed by 05 gives 32767 + 5 = 32772.
        value += 0x7FFF;
    }
}

void SplitPlacement(std::shared_ptr<LocPlacementRecord>& out, const LocPlacementRecord& placement, uint8_t shape,
                    uint8_t rotation)
{
    // The whole record is copied, so the copy also shares the handle and loc type the original
    // holds; the two records are separate afterwards.
    out = LocPlacementPool().Create(placement);
    out->transform.shape = shape;
    out->transform.rotation = rotation;
}

bool DecodePlacements(LocPlacementIndex& sceneryBuild, LocPlacementList& placements, PacketT& file, uint32_t group,
                      uint32_t fileId, bool secondList)
{
    // Decoded aside and handed over only once the whole file has been read.
    LocPlacementList decoded;
    LocPlacementList decorations;
    std::vector<std::shared_ptr<LocPlacementRecord>> walls;
    int32_t dropped = 0;
    bool cut = false;
    // Starting at -1 lets a first delta of 1 mean loc id 0, which leaves delta 0 free as the end
    // mark.
    int64_t locId = -1;
    file.ClearFailure();
    for (;;) {
        // A file may end where the next loc id delta would start.
        if (file.Remaining() == 0) break;
        int64_t delta = 0;
        if (!ReadIncrementalSmart(file, delta)) {
            cut = true;
            break;
        }
        if (delta == 0) break;
        locId += delta;
        // The sum is kept in 64 bits so that an id too large can be detected here before it is
        // narrowed.
        if (locId > std::numeric_limits<int32_t>::max()) {
            cut = true;
            break;
        }
        int64_t packed = 0;
        for (;;) {
            const uint16_t step = file.ReadSmart();
            if (file.Failed()) {
                cut = true;
                break;
            }
            if (step == 0) break;
            // Steps are stored one higher because 0 ends the run: a step of 1 places the same loc
            // again at the same packed position.
            packed += int64_t(step) - 1;
            const uint8_t attributes = file.ReadU8();
            LocShapeBlock transform;
            // An attribute byte of 0x29 gives rotation 1 and shape 10.
            transform.rotation = attributes & 3;
            transform.shape = (attributes >> 2) & 31;
            if ((attributes & 0x80) != 0) ReadExtendedTransform(file, transform.transform);
            if (file.Failed()) {
                cut = true;
                break;
            }
            // Six bits each for z and x lie below the level: 4425 is level 1, x 5, z 9.
            const int64_t level = packed >> 12;
            if (level > kHighestLevel) {
                // Dropped only after its attributes and transform have been read, so the next step
                // starts at the right byte and still counts from this position.
                ++dropped;
                continue;
            }
            auto placement = LocPlacementPool().Create();
            placement->locId = int32_t(locId);
            placement->level = uint8_t(level);
            placement->tileX = uint8_t((packed >> 6) & 63);
            placement->tileZ = uint8_t(packed & 63);
            placement->transform = transform;
            placement->isShape2 = transform.shape == 2;
            placement->onGround = secondList ? 0 : 1;
            placement->isShape8 = transform.shape == 8;
            decoded.push_back(placement);
            if (((kWallShapes >> transform.shape) & 1) != 0) walls.push_back(placement);
            if (IsDecorationShape(transform.shape)) decorations.push_back(placement);
            // These two shapes become two records. With rotation 3, shape 2 adds a shape 23 of
            // rotation 0, and shape 8 a shape 24 of rotation 1. The copy keeps the isShape flags
            // and enters the full list only.
            if (transform.shape == 2 || transform.shape == 8) {
                const bool wall = transform.shape == 2;
                std::shared_ptr<LocPlacementRecord> copy;
                SplitPlacement(copy, *placement, wall ? 23 : 24,
                               uint8_t((transform.rotation + (wall ? 1 : 2)) & 3));
                decoded.push_back(std::move(copy));
            }
        }
        // The inner breaks leave only the position loop, so the cut has to be passed on here.
        if (cut) break;
    }
    if (cut) {
        Logger::Instance().Printf("Archive %d group %u file %u: placement file ends inside an entry at byte %zu of %zu; "
                                  "file refused",
                                  world::kMapArchive, group, fileId, size_t(file.position), file.Size());
        file.ClearFailure();
        return false;
    }
    if (dropped != 0) {
        Logger::Instance().Printf("Archive %d group %u file %u: %d placements above level 3 dropped",
                                  world::kMapArchive, group, fileId, dropped);
    }
    placements.reserve(placements.size() + decoded.size());
    for (auto& placement : decoded) placements.push_back(std::move(placement));
    for (auto& wall : walls) {
        // An existing key is left alone, so the first wall of a tile wins, also over walls from
        // files decoded later into the same index.
        sceneryBuild.walls.try_emplace(LocPlacementIndex::WallKey(wall->level, wall->tileX, wall->tileZ), wall);
    }
    for (auto& decoration : decorations) sceneryBuild.decorations.push_back(std::move(decoration));
    return true;
}

}  // namespace mrv
