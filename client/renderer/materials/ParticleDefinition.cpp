/*
 * Turns the opcode streams of particle emitters and effectors into plain records held in two
 * arrays indexed by content id. Load asks the archive store for each file of a group, hands its
 * bytes to the matching decoder and counts the record only if the stream reached opcode 0. Both
 * decoders walk the bytes through a Reader, which does no bounds test of its own, so every operand
 * read follows a length test. A non-empty array marks its group as loaded, so Load can be called
 * again until both are filled, and Unload empties both so that loading can start over.
 */
#include "client/renderer/materials/ParticleDefinition.h"

#include <memory>
#include <utility>

#include "client/content/ArchiveIndex.h"
#include "client/content/ArchiveStore.h"
#include "core/assert/Assert.h"
#include "core/container/Packet.h"

namespace mrv {

namespace {

constexpr uint32_t kDefaultRequestClass = 0;
constexpr float kSpreadUnit = 0.0030679617f;  // pi / 1024
// Not the same step as kSpreadUnit: an operand of 1024 gives about 3.1431 here and 3.1416 there.
constexpr float kConeUnit = 0.0030694604f;
constexpr float kForceUnit = 0.0015894572f;

// Big-endian operands; each read is checked by the caller against the record's end.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    // Written as a subtraction so that a large n cannot wrap the sum at + n. It relies on at never
    // passing size, which holds while each read is preceded by this test.
    bool Has(size_t n) const { return size - at >= n; }
    uint8_t U8() { return data[at++]; }
    uint16_t U16() {
        const uint16_t v = uint16_t((data[at] << 8) | data[at + 1]);
        at += 2;
        return v;
    }
    int32_t S32() {
        // Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more does
        // not run into an int's sign bit. The final cast restores the sign: FF FF FF FF gives -1.
        const uint32_t v = (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) | (uint32_t(data[at + 2]) << 8) |
                           uint32_t(data[at + 3]);
        at += 4;
        return int32_t(v);
    }
};

// Puts the smaller value first: {9, 4} becomes {4, 9}, and an equal pair is left alone.
template <typename T>
void Order(T (&pair)[2]) {
    if (pair[0] > pair[1]) std::swap(pair[0], pair[1]);
}

// uint8 n, then n uint16 ids: the list becomes exactly these. False when the record is cut.
bool ReadIds(Reader& in, Array<uint32_t>& list) {
    if (!in.Has(1)) return false;
    // The count is looked at without moving the reader, so a cut list leaves both the reader and
    // the old ids as they were. With n = 3 the record must still hold 7 bytes: the count and three
    // ids.
    const size_t n = in.data[in.at];
    if (!in.Has(1 + 2 * n)) return false;
    in.at += 1;
    MRV_CHECK(list.Resize(n, kArrayReallocate));
    for (size_t i = 0; i < n; ++i) list[i] = in.U16();
    return true;
}

// The archive's own class is taken only when its flag is set and the pointer is present; otherwise
// the default class is used.
const RequestClass* ClassOf(const ArchiveInfo& archive) {
    return archive.useRequestClass != 0 && archive.requestClass != nullptr ? archive.requestClass
                                                                           : RequestClass::Get(kDefaultRequestClass);
}

}  // namespace

float ParticleAngle(int16_t value) {
    // C++ remainders keep the sign of the dividend, so a turn is added and the remainder taken
    // again to bring t into 0..16383. For -512: -4096, then 12288, which is 4.712 radians and
    // becomes -1.571 after the turn is subtracted below.
    const int32_t t = ((int32_t(value) * 8) % 16384 + 16384) % 16384;
    float angle = float(t) * 0.00038349521f;
    // Exactly half a turn (t = 8192, from 1024 or -1024) stays at +pi; anything above it becomes a
    // negative angle.
    if (t >= 8193) angle -= 6.2831855f;
    return angle;
}

// Fields are written straight into d as opcodes arrive, so a repeated opcode overwrites the
// earlier value and a record that fails later keeps what was decoded before the cut.
bool DecodeParticleEmitter(ParticleEmitterDefinition& d, const uint8_t* data, size_t size) {
    Reader in{data, size};
    while (in.Has(1)) {
        const uint8_t op = in.U8();
        switch (op) {
            case 0:
                // Sorting waits for opcode 0 because a pair can be rewritten by a later opcode, as
                // size can by 5 and 31. A stream cut before this point leaves its pairs in stream
                // order.
                Order(d.rate);
                Order(d.lifetime);
                Order(d.speed);
                Order(d.size);
                Order(d.yawSpread);
                Order(d.pitchSpread);
                Order(d.rotation);
                Order(d.spin);
                return true;
            case 1:
                if (!in.Has(8)) return false;
                // One statement per operand keeps the reads in stream order. An operand of 512
                // gives about 1.571 radians.
                d.yawSpread[0] = float(in.U16()) * kSpreadUnit;
                d.yawSpread[1] = float(in.U16()) * kSpreadUnit;
                d.pitchSpread[0] = float(in.U16()) * kSpreadUnit;
                d.pitchSpread[1] = float(in.U16()) * kSpreadUnit;
                break;
            case 2:
                if (!in.Has(1)) return false;
                d.opcode2Value = in.U8();
                break;
            case 3:
                if (!in.Has(8)) return false;
                d.speed[0] = in.S32();
                d.speed[1] = in.S32();
                break;
            case 4:
                if (!in.Has(2)) return false;
                d.falloffKind = in.U8();
                // The byte is signed: 0xFE is stored as -2.
                d.falloffRate = int8_t(in.U8());
                break;
            case 5:
                if (!in.Has(2)) return false;
                // A single operand fixes both ends, so the range has no width; opcode 31 gives the
                // ends separately.
                d.size[0] = d.size[1] = in.U16();
                break;
            case 6:
                if (!in.Has(8)) return false;
                // The signed read is used only for its 32 bits; the cast back keeps the pattern
                // unchanged.
                d.colour[0] = uint32_t(in.S32());
                d.colour[1] = uint32_t(in.S32());
                break;
            case 7:
                if (!in.Has(4)) return false;
                d.lifetime[0] = in.U16();
                d.lifetime[1] = in.U16();
                break;
            case 8:
                if (!in.Has(4)) return false;
                d.rate[0] = in.U16();
                d.rate[1] = in.U16();
                break;
            case 9:
                // ReadIds tests the length itself, since the size of the list is known only from
                // its first byte.
                if (!ReadIds(in, d.repellingIds)) return false;
                break;
            case 10:
                if (!ReadIds(in, d.forceIds)) return false;
                break;
            case 12:
                if (!in.Has(1)) return false;
                // Signed, so that 0xFF can give -1 and 0xFE can give -2, the two special levels.
                d.firstLevel = int8_t(in.U8());
                break;
            case 13:
                if (!in.Has(1)) return false;
                d.lastLevel = int8_t(in.U8());
                break;
            case 14:
                if (!in.Has(2)) return false;
                d.opcode14Value = in.U16();
                break;
            case 15:
                if (!in.Has(2)) return false;
                // Read as unsigned, so 0xFFFF becomes 65535 and the default of -1 still means that
                // the opcode was absent.
                d.materialIndex = in.U16();
                break;
            case 16: {
                if (!in.Has(6)) return false;
                // Only a byte of exactly 1 sets the flag; 2 or 255 clears it just as 0 does.
                d.opcode16Flag[0] = in.U8() == 1 ? 1 : 0;
                d.opcode16Value[0] = in.U16();
                d.opcode16Value[1] = in.U16();
                d.opcode16Flag[1] = in.U8() == 1 ? 1 : 0;
                break;
            }
            case 17:
                if (!in.Has(2)) return false;
                // The operand is not kept, but it has to be stepped over or its bytes would be run
                // as opcodes.
                in.at += 2;
                break;
            case 18:
                if (!in.Has(4)) return false;
                d.targetColour = in.S32();
                break;
            case 19:
                if (!in.Has(1)) return false;
                d.opcode19Value = in.U8();
                break;
            case 20:
                if (!in.Has(1)) return false;
                d.targetColourPercentage = in.U8();
                break;
            case 21:
                if (!in.Has(1)) return false;
                d.targetAlphaPercentage = in.U8();
                break;
            case 22:
                if (!in.Has(4)) return false;
                d.targetSpeed = in.S32();
                break;
            case 23:
                if (!in.Has(1)) return false;
                d.targetSpeedPercentage = in.U8();
                break;
            case 24:
                d.oneRandomColour = 0;
                break;
            case 25:
                if (!ReadIds(in, d.attractingIds)) return false;
                break;
            case 26:
                d.switch26 = 0;
                break;
            case 27:
                if (!in.Has(2)) return false;
                d.targetSize = in.U16();
                break;
            case 28:
                if (!in.Has(1)) return false;
                d.targetSizePercentage = in.U8();
                break;
            case 29: {
                if (!in.Has(3)) return false;
                // The flag is looked at before the reader moves, because it decides the length: 3
                // bytes with one angle, 5 with two.
                const bool two = in.data[in.at] != 0;
                if (two && !in.Has(5)) return false;
                in.at += 1;
                const float a = ParticleAngle(int16_t(in.U16()));
                d.spin[0] = a;
                // With one angle both ends are equal, so the spin is a fixed value.
                d.spin[1] = two ? ParticleAngle(int16_t(in.U16())) : a;
                break;
            }
            case 31:
                if (!in.Has(4)) return false;
                d.size[0] = in.U16();
                d.size[1] = in.U16();
                break;
            case 32:
                d.switch32 = 0;
                break;
            case 33:
                d.switch33 = 1;
                break;
            case 34:
                d.switch34 = 0;
                break;
            case 35: {
                if (!in.Has(3)) return false;
                const bool two = in.data[in.at] != 0;
                // The two-angle form takes 6 bytes: the flag, two angles of 2 bytes and the step
                // count.
                if (two && !in.Has(6)) return false;
                in.at += 1;
                const float a = ParticleAngle(int16_t(in.U16()));
                d.rotation[0] = a;
                d.rotation[1] = a;
                if (two) {
                    d.rotation[1] = ParticleAngle(int16_t(in.U16()));
                    // Only the two-angle form carries a step count; the short form leaves
                    // rotationSteps as it was.
                    d.rotationSteps = in.U8();
                }
                break;
            }
            case 36:
                d.switch36 = 1;
                break;
            default:  // 11, 30 and 37 up: no operands
                break;
        }
    }
    // The bytes ran out between opcodes; an empty record ends here too.
    return false;
}

// Works like the emitter decoder, but there are no ranges to sort, so opcode 0 returns at once.
bool DecodeParticleEffector(ParticleEffectorDefinition& d, const uint8_t* data, size_t size) {
    Reader in{data, size};
    while (in.Has(1)) {
        const uint8_t op = in.U8();
        switch (op) {
            case 0:
                return true;
            case 1:
                if (!in.Has(2)) return false;
                d.coneAngle = float(in.U16()) * kConeUnit;
                break;
            case 2:
                if (!in.Has(1)) return false;
                d.opcode2Value = in.U8();
                break;
            case 3:
                if (!in.Has(12)) return false;
                d.force[0] = float(in.S32()) * kForceUnit;
                // The second component changes sign while the other two keep theirs: a stored 1000
                // becomes about -1.589 here and 1.589 in the others.
                d.force[1] = float(in.S32()) * -kForceUnit;
                d.force[2] = float(in.S32()) * kForceUnit;
                break;
            case 4:
                if (!in.Has(5)) return false;
                d.falloffKind = in.U8();
                d.falloffDivisor = in.S32();
                break;
            case 6:
                if (!in.Has(1)) return false;
                d.opcode6Value = in.U8();
                break;
            case 8:
                d.movesPositions = 1;
                break;
            case 9:
                d.radial = 1;
                break;
            case 10:
                d.reversed = 1;
                break;
            default:  // 5, 7 and 11 up: no operands
                break;
        }
    }
    return false;
}

void ParticleDefinition::SetDefaults(ParticleEmitterDefinition* records, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // The id is saved around the assignment because a newly constructed record has id 0.
        const uint32_t id = records[i].id;
        records[i] = ParticleEmitterDefinition();
        records[i].id = id;
    }
}

// Does only the work that is left: a group whose array already has entries is skipped. A pending
// emitter group does not hold back the effectors, but the result stays false until a later call
// fills it.
bool ParticleDefinitionTable::Load() {
    if (m_store == nullptr || m_archive == nullptr) return false;
    const RequestClass* cls = ClassOf(*m_archive);
    bool emitters = true;
    if (emitterEntries.Count() == 0) {
        if (m_store->GetFileStatus(*m_archive, kEmitterGroup, 0, cls, true) != ArchiveStatus::Ready) {
            // Nothing more can be done in this call: the emitters are pending and the effectors
            // are already in.
            if (effectorEntries.Count() != 0) return false;
            emitters = false;
        } else {
            emitterIdBound = m_store->GetIndex(m_archive->number).GetFileIdRange(kEmitterGroup);
            emitterRecordsDecoded = 0;
            // The bound is the highest index used, hence one entry more: a bound of 41 gives 42
            // entries. Even a bound of 0 gives one, which keeps the count usable as the loaded
            // mark.
            MRV_CHECK(emitterEntries.Resize(size_t(emitterIdBound) + 1, kArrayReallocate));
            // Must come before decoding, since an opcode missing from the stream relies on the
            // default already being there.
            ParticleDefinition::SetDefaults(emitterEntries.Data(), emitterEntries.Count());
            for (uint32_t i = 0; i < emitterEntries.Count(); ++i) {
                std::shared_ptr<PacketT> file;
                if (m_store->GetFile(file, *m_archive, kEmitterGroup, i, cls, true, false, false) != ArchiveStatus::Ready ||
                    file == nullptr) {
                    // An absent file leaves a default entry in its place, so gaps do not shift the
                    // ids behind them.
                    continue;
                }
                ParticleEmitterDefinition& entry = emitterEntries[i];
                entry.id = i;
                // The entry stays in the table whatever the decoder returns; only the counter
                // tells complete records apart.
                if (DecodeParticleEmitter(entry, file->Data(), file->Size())) ++emitterRecordsDecoded;
            }
        }
    }
    // The emitters are in at this point, because the pending case with filled effectors has
    // already returned.
    if (effectorEntries.Count() != 0) return emitters;
    // The emitter table is kept on this path, so the next call goes straight on to the effectors.
    if (m_store->GetFileStatus(*m_archive, kEffectorGroup, 0, cls, true) != ArchiveStatus::Ready) return false;
    effectorIdBound = m_store->GetIndex(m_archive->number).GetFileIdRange(kEffectorGroup);
    effectorRecordsDecoded = 0;
    MRV_CHECK(effectorEntries.Resize(size_t(effectorIdBound) + 1, kArrayReallocate));
    for (uint32_t i = 0; i < effectorEntries.Count(); ++i) {
        std::shared_ptr<PacketT> file;
        if (m_store->GetFile(file, *m_archive, kEffectorGroup, i, cls, true, false, false) != ArchiveStatus::Ready ||
            file == nullptr) {
            continue;
        }
        if (DecodeParticleEffector(effectorEntries[i], file->Data(), file->Size())) ++effectorRecordsDecoded;
    }
    return emitters;
}

// Touches the emitter array alone. The bound and the decoded counter keep their values until
// Unload resets them, and a table without storage is left as it is.
void ParticleDefinitionTable::Clear() {
    if (emitterEntries.Data() == nullptr) return;
    for (ParticleEmitterDefinition& entry : emitterEntries) {
        (void)entry.repellingIds.Resize(0, 0);
        (void)entry.attractingIds.Resize(0, 0);
        (void)entry.forceIds.Resize(0, 0);
    }
    (void)emitterEntries.Resize(0, 0);
}

// The store and archive pointers stay, so a later Load fills the tables again from the beginning.
void ParticleDefinitionTable::Unload() {
    emitterRecordsDecoded = 0;
    if (emitterEntries.Count() != 0) Clear();
    emitterIdBound = 0;
    effectorRecordsDecoded = 0;
    if (effectorEntries.Data() != nullptr) (void)effectorEntries.Resize(0, 0);
    effectorIdBound = 0;
}

}  // namespace mrv
