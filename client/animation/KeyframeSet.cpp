/*
 * Turns the bytes of a keyframe file into curves stored by skeleton transform and channel, and
 * provides the pool for the sets. The skeleton must be in place before decoding, because it fixes
 * the size of the channel table. MakeCaches mirrors that table, so it belongs after a successful
 * decode.
 */
#include "client/animation/KeyframeSet.h"

namespace mrv {

SharedObjectPool<KeyframeSet>& KeyframeSetPool()
{
    // The pool is allocated once and not deleted here, so it stays usable while other static
    // objects are destroyed.
    static SharedObjectPool<KeyframeSet>* pool = new SharedObjectPool<KeyframeSet>("KeyframeSetPool", 128);
    return *pool;
}

namespace {

constexpr uint32_t kNoChannel = UINT32_MAX;

// The channel a selector byte names: 1, 4, 7, 10 and 16 x; 2, 5, 8, 11 y; 3, 6, 9, 12 z; 13 to
// 15 channels 3 to 5.
uint32_t ChannelOfSelector(uint8_t selector)
{
    if (selector == 16) return 0;
    if (selector >= 1 && selector <= 12) return uint32_t(selector - 1) % 3;
    if (selector >= 13 && selector <= 15) return uint32_t(selector - 10);
    return kNoChannel;
}


}  // namespace

uint32_t KeyframeSet::ChannelCount(uint32_t kind)
{
    static constexpr uint32_t kCounts[5] = {0, 3, 3, 3, 1};
    return kind < 5 ? kCounts[kind] : 0;
}

bool KeyframeSet::DecodeCurves(PacketT& file, std::string* error)
{
    auto refuse = [&](const std::string& reason) {
        channels.clear();
        if (error != nullptr) *error = reason;
        return false;
    };
    if (skeleton == nullptr) return refuse("no skeleton");
    if (file.Size() < kHeaderBytes) return refuse("cut in the header");
    file.ClearFailure();
    // The three skipped bytes and the fields up to the curve count (2 + 2 + 1 + 2) make up the ten
    // header bytes.
    file.Seek(3);
    startTick = file.ReadU16();
    endTick = file.ReadU16();
    bindPose = file.ReadU8();
    const uint32_t curveCount = file.ReadU16();
    channels.resize(skeleton->transformCount);
    for (uint32_t i = 0; i < curveCount; ++i) {
        const uint32_t kind = file.ReadU8();
        if (kind == 3) hasScaleCurves = 1;
        if (kind == 4) hasKind4Curves = 1;
        const int32_t transform = file.ReadSignedSmart();
        const uint8_t selector = file.ReadU8();
        AnimCurve curve;
        if (file.Failed() || !AnimCurve::Decode(curve, file)) {
            return refuse("cut in curve " + std::to_string(i));
        }
        const uint32_t channel = ChannelOfSelector(selector);
        // The check waits until the curve is decoded, so a dropped curve still moves the file to
        // the next one. Selector 5 gives channel 1; selector 14 gives channel 4, which no kind
        // has.
        if (kind > 4 || transform < 0 || uint32_t(transform) >= skeleton->transformCount ||
            channel >= ChannelCount(kind)) {
            continue;
        }
        std::vector<AnimCurve>& entry = channels[size_t(transform)];
        // The first curve kept fixes the channel count: after a kind 4 curve, channels 1 and 2 are
        // dropped. A repeated channel replaces the earlier curve.
        if (entry.empty()) entry.resize(ChannelCount(kind));
        if (channel >= entry.size()) continue;
        entry[channel] = std::move(curve);
    }
    return true;
}

CurveCacheTable KeyframeSet::MakeCaches() const
{
    CurveCacheTable table(channels.size());
    for (size_t j = 0; j < channels.size(); ++j) {
        table[j].resize(channels[j].size());
    }
    return table;
}

}  // namespace mrv
