// The animation sequence decoder, its fix-ups and its sound value pick.
#include "client/config/records/AnimSequenceType.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>

#include "client/config/NpcTypeList.h"
#include "client/config/RecordFields.h"

namespace mrv {

namespace {

// count low halves, then count high halves, into group << 16 | file ids.
void ReadFrameIds(PacketT& buffer, int32_t count, Array<int32_t>& out)
{
    // An id takes four bytes, two in each pass. The check precedes the emptying of out, so a
    // refused count leaves the earlier ids in place.
    if (!CountFits(buffer, uint64_t(count), 4)) return;
    (void)out.Resize(0, 0);
    (void)out.Resize(size_t(count), 0);
    // Both passes run in the same order: low half 5 and high half 3 of one frame give 3 << 16 | 5
    // = 196613.
    for (int32_t& id : out) id = ReadU16(buffer);
    for (int32_t& id : out) id |= ReadU16(buffer) << 16;
}

// Sized to the frame-sound entries and filled, the first time a frame's value is written.
template <typename T>
void SizeOnFirstWrite(Array<T>& values, size_t count, T fill)
{
    // An array that already has elements keeps its size and values. With a count of 0 it stays
    // empty, and the next write tries again.
    if (!values.Empty()) return;
    (void)values.Resize(count, 0);
    for (T& v : values) v = fill;
}

}  // namespace

AnimSequenceType::AnimSequenceType(TypeList* list, int32_t id) : DefinitionType(list, id) {}

AnimSequenceType::~AnimSequenceType()
{
    // Never waits for the bake tasks: they write only their own shared output, which outlives
    // the record while they hold it; the ones not yet run store nothing.
    if (m_pendingBake) m_pendingBake->abandoned.store(true, std::memory_order_relaxed);
    // This drops only the record's share; a bake task holding its own keeps the output alive and
    // can still read the flag.
    m_pendingBake.reset();
    m_resolvedFrames.clear();
    m_decodeFutures.clear();
    m_sound.reset();
    m_labelMask.reset();
    OutstandingLoads().Clear();
    m_loadedForms.Clear();
}

SequenceSoundData& AnimSequenceType::SoundData()
{
    // Made on demand, so a null m_sound means that no sound opcode was decoded, which
    // PickFrameSoundValue relies on.
    if (!m_sound) m_sound = std::make_shared<SequenceSoundData>();
    return *m_sound;
}

const ArchiveStatus* AnimSequenceType::ResolveLabelMask(int32_t maskId)
{
    const auto* list = dynamic_cast<const AnimSequenceTypeList*>(List());
    TypeListImpl<LabelMaskType>* masks = list != nullptr ? list->LabelMasks() : nullptr;
    // Without a mask list the record still decodes; m_labelMask stays as it was, and if null
    // PostDecode resolves the open modes to 0.
    if (masks == nullptr) return ArchiveStatus::Ready;
    const ArchiveStatus* status = ArchiveStatus::Missing;
    const std::shared_ptr<LabelMaskType>& mask = *masks->Get(maskId, &status);
    // Decoded again once the masks are in, so the modes never settle on a mask still loading.
    if (status == ArchiveStatus::Pending) return ArchiveStatus::Pending;
    // Any status but Pending ends here with whatever the lookup gave, so a missing mask does not
    // hold the sequence back.
    m_labelMask = mask;
    return ArchiveStatus::Ready;
}

void AnimSequenceType::SetFrameSoundByte(int32_t frame, int32_t value)
{
    SequenceSoundData& sound = SoundData();
    SizeOnFirstWrite(sound.frameSoundBytes, sound.frameSounds.Count(), uint8_t(255));
    // The array is sized by the entries of opcode 13, so a frame past them, or a value arriving
    // before that opcode, is dropped.
    if (size_t(frame) < sound.frameSoundBytes.Count()) sound.frameSoundBytes[size_t(frame)] = uint8_t(value);
}

void AnimSequenceType::SetFrameSoundRange(int32_t frame, int32_t low, int32_t high)
{
    SequenceSoundData& sound = SoundData();
    // Both bounds start at 256, so a frame whose own range is never set still picks 256, the same
    // answer as a sequence without ranges.
    SizeOnFirstWrite(sound.frameSoundLow, sound.frameSounds.Count(), uint16_t(256));
    SizeOnFirstWrite(sound.frameSoundHigh, sound.frameSounds.Count(), uint16_t(256));
    if (size_t(frame) < sound.frameSoundLow.Count() && size_t(frame) < sound.frameSoundHigh.Count()) {
        sound.frameSoundLow[size_t(frame)] = uint16_t(low);
        sound.frameSoundHigh[size_t(frame)] = uint16_t(high);
    }
}

const ArchiveStatus* AnimSequenceType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    case 1: {
        const int32_t count = ReadU16(buffer);
        // A frame needs six bytes: a duration, then the low and high halves of its id. Checking
        // all of them first, 18 bytes for 3 frames, keeps durations from being replaced when the
        // ids could not follow.
        if (buffer.Failed() || !CountFits(buffer, uint64_t(count), 6)) break;
        (void)frameDurations.Resize(0, 0);
        (void)frameDurations.Resize(size_t(count), 0);
        for (int32_t& duration : frameDurations) duration = ReadU16(buffer);
        ReadFrameIds(buffer, count, frameIds);
        break;
    }
    case 2: loopBackFrames = ReadU16(buffer); break;
    case 3: {
        // Values this client does not use: read and dropped.
        const int32_t count = ReadSmart(buffer);
        if (buffer.Failed() || !CountFits(buffer, uint64_t(count), 1)) break;
        for (int32_t i = 0; i < count && !buffer.Failed(); ++i) (void)ReadSmart(buffer);
        break;
    }
    case 5: priority = ReadU8(buffer); break;
    case 6: opcode6Id = ReadU16(buffer); break;
    case 7: opcode7Id = ReadU16(buffer); break;
    case 8: maxLoops = ReadU8(buffer); break;
    case 9: opcode9Mode = ReadU8(buffer); break;
    case 10: opcode10Mode = ReadU8(buffer); break;
    case 11: repeatMode = ReadU8(buffer); break;
    case 12:
    case 112: {
        // The two opcodes differ only in the width of the count; 19 and 119, and 20 and 120,
        // differ likewise in the frame number.
        const int32_t count = opcode == 12 ? ReadU8(buffer) : ReadU16(buffer);
        if (!buffer.Failed()) ReadFrameIds(buffer, count, opcode12FrameIds);
        break;
    }
    case 13: {
        SequenceSoundData& sound = SoundData();
        const int32_t count = ReadU16(buffer);
        if (buffer.Failed() || !CountFits(buffer, uint64_t(count), 1)) break;
        (void)sound.frameSounds.Resize(0, 0);
        (void)sound.frameSounds.Resize(size_t(count), 0);
        for (Array<int32_t>& entry : sound.frameSounds) {
            const int32_t choices = ReadU8(buffer);
            // A zero count leaves the frame's entry empty but present, so later entries keep their
            // frame index.
            if (buffer.Failed() || choices == 0) continue;
            // The first choice takes three bytes and each further one two: 3 choices need 3 * 2 +
            // 1 = 7. The break leaves only the loop over the entries; those not reached stay
            // empty.
            if (!CountFits(buffer, uint64_t(choices) * 2 + 1, 1)) break;
            (void)entry.Resize(size_t(choices), 0);
            entry[0] = ReadU24(buffer);
            for (size_t i = 1; i < entry.Count(); ++i) entry[i] = ReadU16(buffer);
        }
        break;
    }
    case 19:
    case 119: {
        const int32_t frame = opcode == 19 ? ReadU8(buffer) : ReadU16(buffer);
        const int32_t value = ReadU8(buffer);
        if (!buffer.Failed()) SetFrameSoundByte(frame, value);
        break;
    }
    case 20:
    case 120: {
        const int32_t frame = opcode == 20 ? ReadU8(buffer) : ReadU16(buffer);
        const int32_t low = ReadU16(buffer);
        const int32_t high = ReadU16(buffer);
        if (!buffer.Failed()) SetFrameSoundRange(frame, low, high);
        break;
    }
    case 22: {
        const int32_t value = ReadU8(buffer);
        SoundData().soundByte = value;
        break;
    }
    case 23: (void)buffer.Skip(2); break;
    case 24: {
        const int32_t maskId = ReadU16(buffer);
        // Returned rather than dropped, so that the caller sees Pending while the masks load.
        if (!buffer.Failed()) return ResolveLabelMask(maskId);
        break;
    }
    case 25: animationSetId = ReadU16(buffer); break;
    case 249: return DecodeParams(buffer);
    default:
        // 4, 14 to 18, 21 and the opcodes this record does not know have no fields.
        break;
    }
    return ArchiveStatus::Ready;
}

void AnimSequenceType::PostDecode()
{
    // This has to wait for the last opcode, since the mask may follow opcodes 9 and 10 in the
    // data. Labels give mode 2, no mask or no labels mode 0, and only a mode still at its marker
    // value is replaced.
    const int32_t resolved = m_labelMask && m_labelMask->hasLabels ? 2 : 0;
    if (opcode9Mode == kMode9NotGiven) opcode9Mode = resolved;
    if (opcode10Mode == kMode10NotGiven) opcode10Mode = resolved;
    // 65535 frames of 65535 ticks would pass the int32 range: the sum stops at its top.
    int64_t total = totalDuration;
    for (int32_t duration : frameDurations) total += duration;
    totalDuration = int32_t(std::min<int64_t>(total, INT32_MAX));
}

int32_t AnimSequenceType::PickFrameSoundValue(int32_t frame) const
{
    return PickFrameSoundValue(frame, FrameSoundDraw(std::rand()));
}

float AnimSequenceType::FrameSoundDraw(int randValue)
{
    // rand() / 2^31, kept below 1 where the float rounds the top values up to it.
    const float r = float(randValue) / 2147483648.0f;
    // 2147483647 becomes 2^31 as a float and would divide to exactly 1; the cap is the largest
    // float below 1.
    return std::min(r, std::nextafter(1.0f, 0.0f));
}

int32_t AnimSequenceType::PickFrameSoundValue(int32_t frame, float r) const
{
    // The sign is tested before the casts, which would turn a negative frame into a huge index.
    if (!m_sound || frame < 0 || size_t(frame) >= m_sound->frameSoundLow.Count() ||
        size_t(frame) >= m_sound->frameSoundHigh.Count()) {
        return 256;
    }
    const int32_t low = m_sound->frameSoundLow[size_t(frame)];
    const int32_t high = m_sound->frameSoundHigh[size_t(frame)];
    if (high < low) return low;
    // Range 200 to 300 with r = 0.5 gives 200 + 50 = 250. As r stays below 1, the high bound comes
    // out only when it equals the low one.
    return low + int32_t(float(high - low) * r);
}

}  // namespace mrv
