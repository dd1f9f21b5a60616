// ApplyTransformToLabels: one frame transform applied to the label reference matrices.
#include "client/animation/KeyframeSet.h"

namespace mrv {

bool ApplyTransformToLabels(TransformType type, const std::vector<uint16_t>& labels, const Vector3& values,
                            const Vector3& cosines, const Quaternion& rotation, bool useQuaternion,
                            const Vector3& pivot, float* matrices, uint32_t matrixCount)
{
    if (type != TransformType::Translate && type != TransformType::Rotate && type != TransformType::Scale) {
        return false;
    }
    Matrix3x3 r;
    if (type == TransformType::Rotate) {
        // Both forms describe the same kind of rotation; values holds sines here, not angles.
        r = useQuaternion ? Matrix3x3::FromQuaternion(rotation)
                          : FrameRotationMatrix(values.x, values.y, values.z, cosines.x, cosines.y, cosines.z);
    }
    for (uint16_t label : labels) {
        if (label >= matrixCount) continue;
        // Twelve floats per label: label 2 starts at float 24.
        float* m = matrices + size_t(label) * 12;
        Vector3 t{m[9], m[10], m[11]};
        if (type == TransformType::Translate) {
            t += values;
        } else if (type == TransformType::Rotate) {
            for (int row = 0; row < 3; ++row) {
                // Each row is read completely before it is written back, since every result needs
                // all three old components.
                const Vector3 turned = Transform(Vector3{m[3 * row], m[3 * row + 1], m[3 * row + 2]}, r);
                m[3 * row] = turned.x;
                m[3 * row + 1] = turned.y;
                m[3 * row + 2] = turned.z;
            }
            // Moving the pivot to the origin and back keeps a point at the pivot in place.
            t = Transform(t - pivot, r) + pivot;
        } else {
            for (int row = 0; row < 3; ++row) {
                // Values scale columns, not rows, matching a scale applied after the existing
                // matrix.
                m[3 * row] *= values.x;
                m[3 * row + 1] *= values.y;
                m[3 * row + 2] *= values.z;
            }
            // On one axis, position 5 with pivot 3 and scale 2 becomes (5 - 3) * 2 + 3 = 7.
            t = Mul(t - pivot, values) + pivot;
        }
        m[9] = t.x;
        m[10] = t.y;
        m[11] = t.z;
    }
    return true;
}

}  // namespace mrv
