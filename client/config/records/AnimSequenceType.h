// The animation sequence definition record: its frames (frame-set group and file) with their
// durations in 20 ms ticks, loop and priority settings, per-frame sound entries, the label
// mask it names and its animation set; beside them the run-time state through which its
// frames are loaded (the loaded forms by request key, the loads in progress, the frame decode
// futures and the resolved frames).
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <vector>

#include "client/config/DefinitionCache.h"
#include "client/config/DefinitionType.h"
#include "core/container/Array.h"

namespace mrv {

class Frame;
class FrameSetLoadJob;

// What a skeletal bake in flight writes: its own frame list, shared by the bake tasks and the
// record, so the tasks never write into the record. The game thread moves the frames (and the
// durations) into the record once every task is done; a record destroyed first marks the
// output abandoned and the tasks still queued store nothing.
struct SkeletalBakeOutput {
    std::vector<std::shared_ptr<Frame>> frames;
    int32_t duration = 1;
    std::atomic<bool> abandoned{false};
};
class LabelMaskType;
class FrameSetLoadTask;
using LoadedSequence = FrameSetLoadTask;

// The playable forms of a sequence by request key, with the frame-set loads still under way
// as its side list.
using LoadedSequenceCache = DefinitionCache<16, LoadedSequence, FrameSetLoadJob>;
using PendingSequenceLoad = SharedPtrVectorMap<FrameSetLoadJob>::Entry;

// Made by the first sound opcode of a sequence.
struct SequenceSoundData {
    // One entry per frame: a packed first value (sound id in bits 8-23, two small fields in
    // bits 5-7 and 0-4), then further sound ids.
    Array<Array<int32_t>> frameSounds;
    // One per frame-sound entry once written: 255 and 256 until a frame's opcode sets it.
    Array<uint8_t> frameSoundBytes;
    Array<uint16_t> frameSoundLow;
    Array<uint16_t> frameSoundHigh;
    int32_t soundByte = -1;
};

class AnimSequenceType : public DefinitionType {
public:
    static constexpr const char* kTypeName = "AnimSequenceType";
    // The modes of opcodes 9 and 10 before they are given or resolved.
    static constexpr int32_t kMode9NotGiven = 4;
    static constexpr int32_t kMode10NotGiven = 3;

    AnimSequenceType(TypeList* list, int32_t id);
    // Never waits: a skeletal bake still in flight is marked abandoned (SkeletalBakeOutput).
    ~AnimSequenceType() override;

    // Every opcode answers Ready, but 24 answers Pending while the label masks are loading.
    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    // Resolves the modes of opcodes 9 and 10 from the label mask and sums the durations.
    void PostDecode() override;
    const char* TypeName() const override { return kTypeName; }

    // low + trunc((high - low) x r) for the frame's sound range, r a draw in [0, 1)
    // (FrameSoundDraw of std::rand() for the first form); 256 without one; low when high is
    // below low. The frame-sound player calls the second form with its own draw.
    int32_t PickFrameSoundValue(int32_t frame) const;
    int32_t PickFrameSoundValue(int32_t frame, float r) const;
    // A rand() value over 2^31, as a float below 1.
    static float FrameSoundDraw(int randValue);

    static int32_t FrameGroup(int32_t frameId) { return int32_t(uint32_t(frameId) >> 16); }
    static int32_t FrameFile(int32_t frameId) { return frameId & 0xFFFF; }

    const std::shared_ptr<LabelMaskType>& LabelMask() const { return m_labelMask; }
    const std::shared_ptr<SequenceSoundData>& Sound() const { return m_sound; }
    LoadedSequenceCache& LoadedForms() { return m_loadedForms; }
    SharedPtrVectorMap<FrameSetLoadJob>& OutstandingLoads() { return m_loadedForms.Pending(); }
    std::vector<std::future<void>>& DecodeFutures() { return m_decodeFutures; }
    std::vector<std::shared_ptr<Frame>>& ResolvedFrames() { return m_resolvedFrames; }
    // The output of the skeletal bake the decode futures belong to (null: none in flight).
    std::shared_ptr<SkeletalBakeOutput>& PendingBake() { return m_pendingBake; }

    // group << 16 | file, one per frame.
    Array<int32_t> frameIds;
    Array<int32_t> opcode12FrameIds;
    // In 20 ms ticks; frame loading refills them from an animation set.
    Array<int32_t> frameDurations;
    int32_t animationSetId = -1;
    int32_t loopBackFrames = -1;
    int32_t priority = 5;
    int32_t opcode6Id = -1;
    int32_t opcode7Id = -1;
    int32_t maxLoops = 99;
    int32_t totalDuration = 0;
    int32_t opcode9Mode = kMode9NotGiven;
    int32_t opcode10Mode = kMode10NotGiven;
    // 0 ignores a repeated request of the playing sequence, 2 restarts it.
    int32_t repeatMode = 2;

private:
    SequenceSoundData& SoundData();
    const ArchiveStatus* ResolveLabelMask(int32_t maskId);
    void SetFrameSoundByte(int32_t frame, int32_t value);
    void SetFrameSoundRange(int32_t frame, int32_t low, int32_t high);

    LoadedSequenceCache m_loadedForms{"AnimSequenceType"};
    std::shared_ptr<LabelMaskType> m_labelMask;
    std::shared_ptr<SequenceSoundData> m_sound;
    std::vector<std::future<void>> m_decodeFutures;
    std::vector<std::shared_ptr<Frame>> m_resolvedFrames;
    std::shared_ptr<SkeletalBakeOutput> m_pendingBake;
};

}  // namespace mrv
