/*
 * Decodes a frame file into entries, one per transform with a non-zero flag byte, in ascending
 * transform order. The flags lie together after the header and the values follow them, so the loop
 * walks flags and skeleton types in step while a second cursor reads the values. The flag bits
 * tell which components are stored, and the type tells how they are scaled and what an absent one
 * defaults to.
 */
#include "client/animation/Frame.h"

namespace mrv {

namespace {

constexpr uint32_t kHeaderBytes = 5;


}  // namespace

SharedObjectPool<Frame>& FramePool()
{
    static SharedObjectPool<Frame>* pool = new SharedObjectPool<Frame>("FramePool", kFramePoolCapacity);
    return *pool;
}

// The product of the z, x and y rotations, in that order for row vectors. Sines of 0 and cosines
// of 1 give the identity.
Matrix3x3 FrameRotationMatrix(float sx, float sy, float sz, float cx, float cy, float cz)
{
    return Matrix3x3::FromRows({cz * cy + sx * sy * sz, cx * sz, sx * sz * cy - cz * sy},
                               {cz * sx * sy - cy * sz, cz * cx, sy * sz + cz * sx * cy},
                               {sy * cx, -sx, cx * cy});
}

void Frame::Clear()
{
    loaded = 0;
    count = 0;
    skeleton.reset();
}

void Frame::Reserve(uint32_t n)
{
    // At equal size the old entries stay in place, so readers must stop at count.
    if (n != capacity) {
        entries.assign(n, FrameTransform{});
        capacity = n;
    }
}

bool Frame::Decode(Frame& frame, const std::shared_ptr<Skeleton>& skeleton, const PacketT& file, std::string* error)
{
    frame.Clear();
    frame.skeleton = skeleton;
    // Clear has already set loaded to 0. The count is reset here because a cut in the values shows
    // only after entries were stored.
    auto refuse = [&](const std::string& reason) {
        frame.count = 0;
        if (error != nullptr) *error = reason;
        return false;
    };
    if (skeleton == nullptr) {
        return refuse("no skeleton");
    }
    if (file.Size() < kHeaderBytes) {
        return refuse("cut in the header");
    }
    const uint8_t* bytes = file.Data();
    const uint32_t version = bytes[0];
    // Big-endian: bytes 1 and 44 give 300.
    const uint32_t n = uint32_t(bytes[3]) << 8 | bytes[4];
    if (n > skeleton->transformCount) {
        return refuse("transform count " + std::to_string(n) + " exceeds the skeleton's " +
                      std::to_string(skeleton->transformCount));
    }
    if (file.Size() < kHeaderBytes + n) {
        return refuse("cut in the flags");
    }
    const uint8_t* flags = bytes + kHeaderBytes;
    uint32_t animated = 0;
    // Counting the non-zero flags first gives the array exactly the room that the unchecked writes
    // at the end of the loop need.
    for (uint32_t i = 0; i < n; ++i) animated += flags[i] != 0 ? 1 : 0;
    frame.Reserve(animated);

    PacketT values = file;
    values.Seek(kHeaderBytes + n);
    int32_t latestOrigin = -1;
    int32_t latestReferenced = -1;
    for (uint32_t i = 0; i < n; ++i) {
        const TransformType type = skeleton->transformTypes[i];
        if (type == TransformType::Origin) latestOrigin = int32_t(i);
        const uint8_t flag = flags[i];
        if (flag == 0) continue;
        if (type == TransformType::Origin) latestReferenced = int32_t(i);

        FrameTransform entry;
        entry.transformIndex = int32_t(i);
        float* components[3] = {&entry.x, &entry.y, &entry.z};
        if (type == TransformType::Rotate) {
            float* cosines[3] = {&entry.cosX, &entry.cosY, &entry.cosZ};
            for (int c = 0; c < 3; ++c) {
                // An absent angle is 0: sine 0, and cosine 16383, which scales to 1.
                int32_t sine = 0, cosine = 16383;
                if ((flag >> c) & 1) {
                    sine = values.ReadSignedSmart();
                    cosine = values.ReadSignedSmart();
                }
                *components[c] = float(sine) * kUnitRotation;
                *cosines[c] = float(cosine) * kUnitRotation;
            }
            const Matrix3x3 m = FrameRotationMatrix(entry.x, entry.y, entry.z, entry.cosX, entry.cosY, entry.cosZ);
            QuaternionFromMatrix(entry.rotation, m);
        } else {
            const bool scale = type == TransformType::Scale || type == TransformType::BillboardScale;
            for (int c = 0; c < 3; ++c) {
                // An absent scale component becomes 128 / 128 = 1 and leaves the size unchanged.
                int32_t value = scale ? 128 : 0;
                if ((flag >> c) & 1) {
                    value = values.ReadSignedSmart();
                    // The second value is dropped, but must be read to keep the cursor in step
                    // with the components after it.
                    if (type == TransformType::Colour && version >= 2) values.ReadSignedSmart();
                }
                *components[c] = float(value);
            }
            if (scale) {
                entry.x *= kUnitScale;
                entry.y *= kUnitScale;
                entry.z *= kUnitScale;
            } else if (type == TransformType::BillboardRotate) {
                entry.x *= -kBillboardAngle;
                entry.y *= kBillboardAngle;
                entry.z *= kBillboardAngle;
            } else if (type == TransformType::Translate || type == TransformType::Origin) {
                entry.y = -entry.y;
            }
        }
        // Flag 15 (binary 01111) stores all three components with mode 1.
        entry.mode = (flag >> 3) & 3;
        const bool moves =
            type == TransformType::Translate || type == TransformType::Rotate || type == TransformType::Scale;
        // An Origin without an entry of its own is attached to the first moving entry after it.
        // With an unflagged Origin at 4 and Rotates at 5 and 6, entry 5 gets reference 4 and entry
        // 6 keeps -1, reusing the pivot.
        if (moves && latestOrigin > latestReferenced) {
            entry.originReference = latestOrigin;
            latestReferenced = latestOrigin;
        }
        frame.entries[frame.count++] = entry;
    }
    if (values.Failed()) {
        return refuse("cut in the values");
    }
    frame.loaded = 1;
    return true;
}

}  // namespace mrv
