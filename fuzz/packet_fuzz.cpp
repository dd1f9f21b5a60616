// Drives PacketT with a sequence of reads, writes and seeks taken from the input and checks
// every result against a plain byte-vector model of the same buffer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/container/Packet.h"
#include "fuzz/FuzzCheck.h"

namespace {

using mrv::PacketT;

// The reference that PacketT is held against: a byte vector, a position and a failure flag with
// the simplest rules that fit. An access that does not fit sets failed and changes neither bytes
// nor position. The flag blocks nothing: a later access that fits still succeeds while it is set,
// and only the main loop clears it.
struct Model {
    std::vector<uint8_t> bytes;
    uint64_t position = 0;
    bool failed = false;

    // Compares count with the room left instead of adding it to position, as the sum could wrap:
    // with 4 bytes, position 3 and count 2^64-1 it would come to 2 and seem to fit. The first test
    // keeps the subtraction from going below 0.
    bool Fits(uint64_t count) const { return position <= bytes.size() && count <= bytes.size() - position; }
};

void CheckSame(const PacketT& packet, const Model& model)
{
    MRV_FUZZ_CHECK(packet.Size() == model.bytes.size());
    MRV_FUZZ_CHECK(packet.position == model.position);
    MRV_FUZZ_CHECK(packet.Failed() == model.failed);
    MRV_FUZZ_CHECK(packet.position <= packet.Size());
    MRV_FUZZ_CHECK(packet.Remaining() == packet.Size() - packet.position);
    if (packet.Size() != 0) {
        MRV_FUZZ_CHECK(std::memcmp(packet.Data(), model.bytes.data(), packet.Size()) == 0);
    }
}

// The model's big-endian read of count bytes, or 0 with the failure set.
uint64_t ModelRead(Model& model, size_t count)
{
    if (!model.Fits(count)) {
        model.failed = true;
        return 0;
    }
    // Each byte pushes the earlier ones up: 0x12 then 0x34 gives 0x1234.
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        value = (value << 8) | model.bytes[model.position + i];
    }
    model.position += count;
    return value;
}

// Big-endian write of the low count bytes of value, all or nothing.
bool ModelWrite(Model& model, uint64_t value, size_t count)
{
    if (!model.Fits(count)) {
        model.failed = true;
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        // The lowest byte goes last: 0x1234 in two bytes puts 0x34 at position + 1, then 0x12 at
        // position.
        model.bytes[model.position + count - 1 - i] = uint8_t(value >> (8 * i));
    }
    model.position += count;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const size_t packetSize = in.ConsumeIntegralInRange<size_t>(0, 4096);
    std::vector<uint8_t> initial = in.ConsumeBytes<uint8_t>(packetSize);
    // ConsumeBytes returns fewer bytes when the input runs short, so the rest is filled with zeros
    // to give both sides packetSize bytes.
    initial.resize(packetSize, 0);

    PacketT packet(packetSize);
    if (packetSize != 0) {
        std::memcpy(packet.Data(), initial.data(), packetSize);
    }
    Model model;
    model.bytes = initial;
    CheckSame(packet, model);

    for (int step = 0; step < 256 && in.remaining_bytes() > 0; ++step) {
        const uint8_t op = in.ConsumeIntegral<uint8_t>();
        // The same byte picks the operation here and the flag reset below. 0xF0 to 0xFF cover
        // every remainder (240 % 14 is 2, 251 gives 13, 252 gives 0), so a reset can follow any
        // operation.
        switch (op % 14) {
        case 0: MRV_FUZZ_CHECK(packet.ReadU8() == ModelRead(model, 1)); break;
        case 1: MRV_FUZZ_CHECK(packet.ReadU16() == ModelRead(model, 2)); break;
        case 2: MRV_FUZZ_CHECK(packet.ReadU32() == ModelRead(model, 4)); break;
        case 3: MRV_FUZZ_CHECK(packet.ReadU64() == ModelRead(model, 8)); break;
        case 4: MRV_FUZZ_CHECK(packet.ReadI16() == int16_t(ModelRead(model, 2))); break;
        case 5: MRV_FUZZ_CHECK(packet.ReadI32() == int32_t(ModelRead(model, 4))); break;
        case 6: {
            // Up to 16 bytes more than the whole buffer, so that reads which do not fit come up
            // too.
            const size_t count = in.ConsumeIntegralInRange<size_t>(0, packetSize + 16);
            std::vector<uint8_t> out(count, 0xA5);
            const std::vector<uint8_t> before = out;
            const uint64_t at = model.position;
            const bool ok = packet.ReadBytes(out.data(), count);
            MRV_FUZZ_CHECK(ok == model.Fits(count));
            if (ok) {
                MRV_FUZZ_CHECK(count == 0 || std::memcmp(out.data(), model.bytes.data() + at, count) == 0);
                model.position += count;
            } else {
                MRV_FUZZ_CHECK(out == before);  // untouched on failure
                model.failed = true;
            }
            break;
        }
        case 7: {
            // Either close to the end, where off-by-one errors show, or any 64-bit value.
            const uint64_t to = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint64_t>(0, packetSize + 8)
                                                 : in.ConsumeIntegral<uint64_t>();
            const bool ok = packet.Seek(to);
            // Seeking to exactly the size is allowed: it leaves the position at the end with
            // nothing remaining.
            MRV_FUZZ_CHECK(ok == (to <= model.bytes.size()));
            if (ok) {
                model.position = to;
            } else {
                model.failed = true;
            }
            break;
        }
        case 8: {
            const size_t count = in.ConsumeBool() ? in.ConsumeIntegralInRange<size_t>(0, packetSize + 8)
                                                  : in.ConsumeIntegral<size_t>();
            const bool ok = packet.Skip(count);
            // Must be asked before the model's position moves, since Fits depends on it.
            MRV_FUZZ_CHECK(ok == model.Fits(count));
            if (ok) {
                model.position += count;
            } else {
                model.failed = true;
            }
            break;
        }
        case 9: {
            const uint8_t v = in.ConsumeIntegral<uint8_t>();
            MRV_FUZZ_CHECK(packet.WriteU8(v) == ModelWrite(model, v, 1));
            break;
        }
        case 10: {
            const uint16_t v = in.ConsumeIntegral<uint16_t>();
            MRV_FUZZ_CHECK(packet.WriteU16(v) == ModelWrite(model, v, 2));
            break;
        }
        case 11: {
            const uint32_t v = in.ConsumeIntegral<uint32_t>();
            MRV_FUZZ_CHECK(packet.WriteI32(int32_t(v)) == ModelWrite(model, v, 4));
            break;
        }
        case 12: {
            const uint64_t v = in.ConsumeIntegral<uint64_t>();
            MRV_FUZZ_CHECK(packet.WriteU64(v) == ModelWrite(model, v, 8));
            break;
        }
        case 13: {
            const size_t count = in.ConsumeIntegralInRange<size_t>(0, packetSize + 16);
            std::vector<uint8_t> src = in.ConsumeBytes<uint8_t>(count);
            // Brings src up to count bytes when the input ran short, as WriteBytes is told to take
            // that many.
            src.resize(count, 0x5A);
            const bool ok = packet.WriteBytes(src.data(), count);
            MRV_FUZZ_CHECK(ok == model.Fits(count));
            if (ok) {
                if (count != 0) {
                    std::memcpy(model.bytes.data() + model.position, src.data(), count);
                }
                model.position += count;
            } else {
                model.failed = true;
            }
            break;
        }
        }
        if (op >= 0xF0) {
            // Only the flag is reset on both sides; position and bytes carry on. Without this, the
            // first failure would hide whether later ones set the flag.
            packet.ClearFailure();
            model.failed = false;
        }
        // Compared after every step, so a difference stops at the operation that caused it. This
        // also catches a refused write that changed some bytes.
        CheckSame(packet, model);
    }
    return 0;
}
