/*
 * Decodes map-square ground files into tile records, or collects only the underlay and overlay ids
 * they name. Both entry points share one walk over the level blocks and one tile reader, so the
 * byte layout lives in one place, and they differ in the callbacks they pass. The walk stops at
 * the end of the data, at a bad level byte or at the first tile cut short, and what was stored
 * before that stays. Decoding also turns shape bytes into builder pointers taken from the calling
 * thread's table.
 */
#include "client/assets/GroundFile.h"

#include "client/renderer/ground/GroundTileBuilders.h"
#include "core/log/Logger.h"

namespace mrv {
namespace {

// The longest tile: F, height, second-layer byte, four two-byte ids, colour, shape.
constexpr size_t kMaxTileBytes = 14;

// Big-endian reads; every read reports whether the bytes were there. Unchecked reads are for a
// caller that knows kMaxTileBytes remain.
struct GroundReader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    template <bool kChecked>
    bool Byte(uint8_t& out) {
        if (kChecked && pos >= size) return false;
        out = data[pos++];
        return true;
    }
    template <bool kChecked>
    bool U16(uint16_t& out) {
        // pos stays at or below size, so this unsigned subtraction cannot wrap.
        if (kChecked && size - pos < 2) return false;
        out = static_cast<uint16_t>(data[pos] << 8 | data[pos + 1]);
        pos += 2;
        return true;
    }
    // One byte below 128, else two with the value in the low 15 bits; answered minus 1.
    template <bool kChecked>
    bool Id(int32_t& out) {
        if (kChecked && pos >= size) return false;
        // The first byte is only peeked at to choose the form: 0x05 gives 4, 0x80 0x05 also gives
        // 4, and a stored 0 gives -1, no id.
        if (data[pos] < 128) {
            out = int32_t(data[pos++]) - 1;
            return true;
        }
        uint16_t v;
        if (!U16<kChecked>(v)) return false;
        out = int32_t(v & 0x7FFF) - 1;
        return true;
    }
};

// Reads one tile into t (only the fields the tile carries are written). False: the file ended.
// shape: the shape byte read, kKeepBuilder or kNoBuilder.
constexpr int kKeepBuilder = -1;
constexpr int kNoBuilder = -2;

template <bool kChecked>
__attribute__((always_inline)) inline bool ReadTile(GroundReader& r, GroundTileRecord& t, int& shape) {
    uint8_t f;
    if (!r.template Byte<kChecked>(f) || !r.template Byte<kChecked>(t.height)) return false;
    shape = kKeepBuilder;
    // A zero first byte means only the height follows. Ids, flags and builder keep what the record
    // held, which matters when a later block repeats a level.
    if (f == 0) {
        t.secondLayer = 0;
        t.secondByte = 0;
        return true;
    }
    const bool second = (f & 0x10) != 0;
    // For f = 0x32, bit 1 lands in bit 0 and bit 5 in bit 3, giving flags 9, while bit 4 announces
    // the second layer.
    t.flags = static_cast<uint8_t>(((f >> 1) & 7) | (((f >> 5) & 3) << 3));
    t.secondLayer = second ? 1 : 0;
    t.secondByte = 0;
    if (second && !r.template Byte<kChecked>(t.secondByte)) return false;
    if (!r.template Id<kChecked>(t.underlay)) return false;
    if (t.underlay >= 0 && !r.template U16<kChecked>(t.underlayColour)) return false;
    if (!r.template Id<kChecked>(t.overlay)) return false;
    if (second && !r.template Id<kChecked>(t.secondOverlay)) return false;
    if (t.overlay < 0) {
        shape = kNoBuilder;
    } else {
        uint8_t byte;
        if (!r.template Byte<kChecked>(byte)) return false;
        // The upper six bits pick the shape and the low two the rotation: 0x2D is shape 11,
        // rotation 1.
        shape = byte;
        t.overlayRotation = byte & 3;
        if (second && !r.template Id<kChecked>(t.secondUnderlay)) return false;
    }
    return true;
}

void SetBuilder(GroundTileRecord& t, int shape, GroundTileBuilder* const* builders) {
    // The two markers are negative and must be sorted out before the shift; a real shape byte
    // gives an index of 0 to 63.
    if (shape == kNoBuilder) {
        t.builder = nullptr;
    } else if (shape != kKeepBuilder) {
        t.builder = builders[shape >> 2];
    }
}

template <typename PerLevel, typename PerTile>
GroundDecodeStatus WalkGroundFile(const uint8_t* data, size_t size, PerLevel&& perLevel, PerTile&& perTile) {
    GroundReader r{data, size};
    while (r.pos < r.size) {
        const uint8_t level = r.data[r.pos++];
        if (level >= kGroundLevels) {
            Logger::Instance().Printf("ground file: level byte %u at %zu names no level", unsigned(level), r.pos - 1);
            return GroundDecodeStatus::BadLevel;
        }
        perLevel(level);
        for (int x = 0; x < kGroundFileSide; ++x) {
            for (int z = 0; z < kGroundFileSide; ++z) {
                if (!perTile(r, level, x, z)) return GroundDecodeStatus::Truncated;
            }
        }
    }
    return GroundDecodeStatus::Complete;
}

}  // namespace

GroundDecodeStatus DecodeGroundFile(const uint8_t* data, size_t size, GroundFileLevels& levels) {
    // The thread's builders, looked up once per file rather than per tile.
    GroundTileBuilder* builders[64];
    for (int s = 0; s < 64; ++s) builders[s] = GroundTileBuilders::ForShape(s);
    GroundTileRows* rows = nullptr;
    return WalkGroundFile(
        data, size,
        [&](int level) {
            rows = &levels[level];
            if (rows->size() < size_t(kGroundFileSide)) rows->resize(kGroundFileSide);
            for (auto& row : *rows) {
                if (row.size() < size_t(kGroundFileSide)) row.resize(kGroundFileSide);
            }
        },
        [&, row = static_cast<GroundTileRecord*>(nullptr)](GroundReader& r, int, int x, int z) mutable {
            // z runs fastest and the rows were sized before the block's first tile, so the pointer
            // fetched at z 0 holds for the whole row.
            if (z == 0) row = (*rows)[x].data();
            GroundTileRecord& stored = row[z];
            int shape;
            // With room for the longest tile no read can run out, so the tile goes straight into
            // its record without checks.
            if (r.size - r.pos >= kMaxTileBytes) [[likely]] {
                ReadTile<false>(r, stored, shape);
                SetBuilder(stored, shape, builders);
                return true;
            }
            // Near the end: a tile the file cuts short leaves its record as it was.
            GroundTileRecord t = stored;
            if (!ReadTile<true>(r, t, shape)) return false;
            SetBuilder(t, shape, builders);
            stored = t;
            return true;
        });
}

GroundDecodeStatus ScanGroundFile(const uint8_t* data, size_t size, GroundFileIds& ids) {
    return WalkGroundFile(
        data, size, [](int) {},
        [&](GroundReader& r, int level, int, int) {
            // A fresh record per tile keeps the previous tile's ids from being counted again for
            // fields this tile does not carry.
            GroundTileRecord t;
            int shape;
            if (!ReadTile<true>(r, t, shape)) return false;
            if (t.overlay >= 0) ids.overlays[level].insert(t.overlay);
            if (t.secondOverlay >= 0) ids.overlays[level].insert(t.secondOverlay);
            if (t.underlay >= 0) ids.underlays[level].insert(t.underlay);
            if (t.secondUnderlay >= 0) ids.underlays[level].insert(t.secondUnderlay);
            return true;
        });
}

}  // namespace mrv
