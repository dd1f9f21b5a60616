// Sampling a keyframe set into bone poses and baking it into frames.
#include <cmath>

#include "client/animation/KeyframeSet.h"
#include "core/math/ZFlipMatrix.h"

namespace mrv {

namespace {

// Angles (x, y, z) of a rotation matrix the way rest angles come from an inverse local matrix.
Vector3 AnglesOf(const Matrix4x4& n)
{
    // The angle terms come from fixed cells of the matrix: x from row 1, y from column 2, z from
    // the rest of row 1.
    const float s = n(1, 2);
    Vector3 angles;
    angles.x = -std::asin(s);
    // When x lies within about 0.29 degrees of plus or minus 90 (cosine at most 0.005), the cells
    // behind y and z shrink towards zero and atan2 would work on noise. The other branch then puts
    // the whole remaining turn into y, read from row 0, and fixes z at 0.
    if (std::fabs(std::cos(std::asin(s))) > 0.005f) {
        angles.y = std::atan2(n(0, 2), n(2, 2));
        angles.z = std::atan2(n(1, 0), n(1, 1));
    } else {
        angles.y = std::atan2(n(0, 1), n(0, 0));
        angles.z = 0.0f;
    }
    return angles;
}

Vector3 RestTranslation(const Bone& bone)
{
    return bone.local.Row(3).XYZ();
}

Vector3 RestScale(const Bone& bone)
{
    // Row lengths are never negative, so a mirrored axis reads as a positive scale.
    return {Length(bone.local.Row(0).XYZ()), Length(bone.local.Row(1).XYZ()), Length(bone.local.Row(2).XYZ())};
}

Quaternion RotationOfAngles(const Vector3& a)
{
    // Zero angles give (0, 0, 0, -1), the same rotation as the identity with w = 1, so results
    // must not be compared with the identity component by component. An x angle alone gives (sx,
    // 0, 0, -cx), a turn by -x; y turns negatively too, while z turns by +z.
    const float sx = std::sin(a.x / 2), cx = std::cos(a.x / 2);
    const float sy = std::sin(a.y / 2), cy = std::cos(a.y / 2);
    const float sz = std::sin(a.z / 2), cz = std::cos(a.z / 2);
    return {cz * cy * sx + sz * sy * cx, sy * cx * cz - cy * sx * sz, sy * sx * cz - cy * cx * sz,
            -(sy * sx * sz + cy * cx * cz)};
}

CurveCache* CacheAt(CurveCacheTable& caches, uint32_t j, uint32_t c)
{
    // Null is a valid answer: ChannelValue then evaluates with a temporary cache, so a table
    // smaller than the set is accepted.
    return j < caches.size() && c < caches[j].size() ? &caches[j][c] : nullptr;
}

const BindPose* PoseOf(const Skeleton& skeleton, uint8_t index)
{
    return index < skeleton.bindPoses.size() ? &skeleton.bindPoses[index] : nullptr;
}

}  // namespace

// On false, value keeps what it held. SampleBones depends on this: it loads the rest value first
// and lets the curves overwrite it.
bool KeyframeSet::ChannelValue(uint32_t j, uint32_t c, CurveCache* cursor, float t, float& value) const
{
    if (j >= channels.size() || channels[j].size() < c + 1) return false;
    const AnimCurve& curve = channels[j][c];
    // An entry is sized for all channels of its kind, so a channel that got no curve from the file
    // is present here without keys.
    if (curve.keys.empty()) return false;
    // Both comparisons are strict, so the end keys themselves are evaluated. With keys from 10 to
    // 40, t = 9.5 gives valueBefore, 10 and 40 go to Evaluate, and 40.5 gives valueAfter.
    if (t < float(curve.keys.front().time)) {
        value = curve.valueBefore;
    } else if (t > float(curve.keys.back().time)) {
        value = curve.valueAfter;
    } else if (cursor != nullptr) {
        value = AnimCurve::Evaluate(curve, *cursor, t);
    } else {
        CurveCache fresh;
        value = AnimCurve::Evaluate(curve, fresh, t);
    }
    return true;
}

void KeyframeSet::SampleBones(uint32_t count, BonePose* poses, CurveCacheTable& caches, float t) const
{
    const BindPose* pose = skeleton != nullptr ? PoseOf(*skeleton, bindPose) : nullptr;
    for (uint32_t b = 0; b < count; ++b) {
        BonePose& out = poses[b];
        // The reset comes before the range checks, so a bone without bind pose data still gets
        // identity rotation, unit scale and zero translation.
        out = BonePose{};
        if (pose == nullptr || b >= pose->bones.size() || b >= skeleton->boneToTransform.Count()) continue;
        const Bone& bone = pose->bones[b];
        // A bone owns the transforms after its origin up to the next origin: with origins at 5 and
        // 9 it reads 6, 7 and 8. Results are assigned, not combined, so a later transform of the
        // same type replaces an earlier one.
        for (uint32_t j = skeleton->boneToTransform[b] + 1;
             j < skeleton->transformCount && skeleton->transformTypes[j] != TransformType::Origin; ++j) {
            const TransformType type = skeleton->transformTypes[j];
            Vector3 v;
            if (type == TransformType::Rotate) {
                v = AnglesOf(bone.inverseLocal);
            } else if (type == TransformType::Scale) {
                v = RestScale(bone);
            } else if (type == TransformType::Translate) {
                v = RestTranslation(bone);
            } else {
                continue;
            }
            // Channels are independent: if only y has a curve, x and z stay at the rest value
            // loaded above.
            for (uint32_t c = 0; c < 3; ++c) ChannelValue(j, c, CacheAt(caches, j, c), t, v[int(c)]);
            if (type == TransformType::Rotate) {
                out.rotation = RotationOfAngles(v);
            } else if (type == TransformType::Scale) {
                out.scale = {v.x, v.y, v.z, 1.0f};
            } else {
                // Poses hold z with the opposite sign to the curves and the bind pose: (1, 2, 3)
                // is stored as (1, 2, -3).
                out.translation = {v.x, v.y, -v.z, 1.0f};
            }
        }
    }
}

void KeyframeSet::BakeFrame(Frame& frame, const std::shared_ptr<Skeleton>& skeletonRef, CurveCacheTable& caches,
                            float t) const
{
    std::vector<CurveCursorList> lists(caches.size());
    // The lists only point into caches, so evaluation updates the caller's cursors; caches must
    // not be resized while the views are in use.
    for (size_t j = 0; j < caches.size(); ++j) lists[j] = {caches[j].size(), caches[j].data()};
    BakeFrame(frame, skeletonRef, lists.data(), lists.size(), t);
}

void KeyframeSet::BakeFrame(Frame& frame, const std::shared_ptr<Skeleton>& skeletonRef, const CurveCursorList* lists,
                            size_t listCount, float t) const
{
    frame.Clear();
    frame.skeleton = skeletonRef;
    uint32_t animated = 0;
    for (const std::vector<AnimCurve>& entry : channels) animated += entry.empty() ? 0 : 1;
    // Entries are written by index below, at most one per non-empty channel list, so this count
    // must cover them before the loop starts.
    frame.Reserve(animated);
    if (skeleton == nullptr) {
        frame.loaded = 1;
        return;
    }
    const BindPose* pose = PoseOf(*skeleton, bindPose);
    const Bone* current = nullptr;
    Vector3 pivot;
    uint32_t origins = 0;
    for (uint32_t i = 0; i < skeleton->transformCount; ++i) {
        const TransformType type = skeleton->transformTypes[i];
        if (type == TransformType::Origin) {
            // An origin past the index list, or naming no bone, leaves no current bone.
            current = nullptr;
            pivot = {};
            if (origins < skeleton->boneIndexList.Count()) {
                // The n-th origin transform takes its bone from the n-th element of the index
                // list, hence the running count in origins.
                const uint32_t b = skeleton->boneIndexList[origins];
                if (pose != nullptr && b < pose->bones.size()) {
                    current = &pose->bones[b];
                    pivot = current->world.Row(3).XYZ();
                }
            }
            ++origins;
        }
        // This test has to follow the origin handling: an origin without curves must still change
        // the current bone and pivot and advance the count.
        if (i >= channels.size() || channels[i].empty()) continue;

        FrameTransform entry;
        entry.transformIndex = int32_t(i);
        entry.pivotX = pivot.x;
        entry.pivotY = pivot.y;
        entry.pivotZ = pivot.z;
        Vector3 v;
        bool has[3];
        for (uint32_t c = 0; c < 3; ++c) {
            // has records which components came from a curve, so that the bone cases below can
            // fill the gaps with rest values.
            has[c] = ChannelValue(i, c, i < listCount && c < lists[i].count ? &lists[i].cursors[c] : nullptr, t,
                                  v[int(c)]);
        }
        if (type == TransformType::Translate && current != nullptr) {
            const Vector3 rest = RestTranslation(*current);
            for (int c = 0; c < 3; ++c) {
                if (!has[c]) v[c] = rest[c];
            }
            // This expresses the animated position in the bone's own bind space. At rest the point
            // is the translation row of local, which the inverse maps to (0, 0, 0), so an unmoved
            // bone yields a zero offset. The offset is then turned as a direction, which keeps the
            // bone's world position out of it.
            const Vector4 local = Transform(Vector4{v.x, v.y, v.z, 1.0f}, current->inverseLocal);
            const Matrix4x4 w = current->world * ZFlipMatrix;
            const Vector3 moved = TransformDirection(local.XYZ(), w);
            v = {moved.x, moved.y, -moved.z};
        } else if (type == TransformType::Translate || type == TransformType::Origin ||
                   type == TransformType::BillboardTranslate) {
            v.y = -v.y;
        } else if (type == TransformType::Rotate && current != nullptr) {
            const Vector3 rest = AnglesOf(current->inverseLocal);
            for (int c = 0; c < 3; ++c) {
                if (!has[c]) v[c] = rest[c];
            }
            Matrix4x4 r = Matrix4x4::FromRotation(Matrix3x3::FromQuaternion(RotationOfAngles(v)));
            if (current->parent != nullptr) r = r * (current->parent->world * ZFlipMatrix);
            // Inverting the posed orientation and multiplying by the bind orientation leaves only
            // the turn between the two. The inversion must come after the parent has been
            // multiplied in.
            Matrix4x4::Invert(r, nullptr);
            const Vector3 a = AnglesOf(r * (current->world * ZFlipMatrix));
            entry.cosX = std::cos(a.x);
            entry.cosY = std::cos(a.y);
            entry.cosZ = std::cos(a.z);
            // A rotate entry carries sines in x, y and z beside the cosines, not angles. The signs
            // must match what FrameRotationMatrix takes, since the quaternion is built from the
            // same six numbers.
            v = {-std::sin(a.x), -std::sin(a.y), std::sin(a.z)};
            QuaternionFromMatrix(entry.rotation,
                                 FrameRotationMatrix(v.x, v.y, v.z, entry.cosX, entry.cosY, entry.cosZ));
        } else if (type == TransformType::BillboardRotate) {
            // The z channel's value is copied into x, so (0, 0, 30) leaves as (30, 0, 30).
            v.x = v.z;
        }
        entry.x = v.x;
        entry.y = v.y;
        entry.z = v.z;
        frame.entries[frame.count++] = entry;
    }
    frame.loaded = 1;
}

}  // namespace mrv
