// WorldPos and TileCoord wire reads over arbitrary bytes: each read takes 13 bytes or none,
// and what was read writes back to the same values.
#include <cstdint>
#include <cstring>

#include "core/container/Packet.h"
#include "core/world/TileCoord.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::PacketT packet(size);
    if (size != 0) {
        std::memcpy(packet.Data(), data, size);
    }
    // A start offset from the first byte so reads meet every alignment and remainder.
    if (size != 0) {
        MRV_FUZZ_CHECK(packet.Seek(data[0] % (size + 1)));
    }
    for (;;) {
        const uint64_t before = packet.position;
        mrv::WorldPos pos;
        const bool ok = pos.Read(packet);
        MRV_FUZZ_CHECK(!packet.Failed());
        if (!ok) {
            MRV_FUZZ_CHECK(packet.position == before);
            MRV_FUZZ_CHECK(packet.Remaining() < mrv::WorldPos::kWireBytes);
            break;
        }
        MRV_FUZZ_CHECK(packet.position == before + mrv::WorldPos::kWireBytes);
        MRV_FUZZ_CHECK(pos.level >= 0 && pos.level <= 255);

        mrv::PacketT out(mrv::WorldPos::kWireBytes);
        MRV_FUZZ_CHECK(pos.Write(out));
        MRV_FUZZ_CHECK(out.Data()[0] == packet.Data()[before]);
        // Fine units are held as floats: exact up to 2^24, so only those write back bit for bit.
        bool exact = true;
        for (size_t c = 0; c < 3; ++c) {
            const uint8_t* p = packet.Data() + before + 1 + 4 * c;
            const int64_t v = int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
            exact = exact && v >= -(int64_t(1) << 24) && v <= (int64_t(1) << 24);
        }
        if (exact) {
            MRV_FUZZ_CHECK(std::memcmp(out.Data(), packet.Data() + before, mrv::WorldPos::kWireBytes) == 0);
        }
        out.position = 0;
        mrv::WorldPos back;
        MRV_FUZZ_CHECK(back.Read(out));
        MRV_FUZZ_CHECK(back.level == pos.level && back.x == pos.x && back.y == pos.y && back.z == pos.z);
    }

    // Packed tiles: four bytes at a time from the start.
    for (size_t i = 0; i + 4 <= size; i += 4) {
        uint32_t packed = 0;
        for (size_t b = 0; b < 4; ++b) {
            packed = (packed << 8) | data[i + b];
        }
        const mrv::TileCoord tile = mrv::TileCoord::FromPacked(packed);
        if (packed == mrv::TileCoord::kNoPosition) {
            MRV_FUZZ_CHECK(tile.level == -1 && tile.x == 0 && tile.z == 0);
            continue;
        }
        MRV_FUZZ_CHECK(tile.level >= 0 && tile.level <= 3 && tile.x < 16384 && tile.z < 16384);
        MRV_FUZZ_CHECK(tile.Pack() == (packed & 0x3FFFFFFFu));
        mrv::WorldPos centre;
        centre.FromTile(tile, true);
        MRV_FUZZ_CHECK(centre.x == float(tile.x * 512 + 256) && centre.z == float(tile.z * 512 + 256));
    }
    return 0;
}
