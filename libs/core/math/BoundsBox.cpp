/*
 * Gathers the box, sum and extreme points of a set as points arrive, then derives the three
 * starting spheres from them. UpdateCentreExtent works from what AddPoint has stored so far, so it
 * must run again after further points.
 */
#include "core/math/BoundsBox.h"

#include "core/math/ReciprocalSqrt.h"

namespace mrv {

void BoundsBox::AddPoint(const Vector3& p) {
  // The first point fills all six slots, so later comparisons need no sentinel values.
  if (count == 0) {
    for (Vector3& e : extremes) e = p;
  } else {
    if (p.x < extremes[0].x) extremes[0] = p;
    if (p.x > extremes[1].x) extremes[1] = p;
    if (p.y < extremes[2].y) extremes[2] = p;
    if (p.y > extremes[3].y) extremes[3] = p;
    if (p.z < extremes[4].z) extremes[4] = p;
    if (p.z > extremes[5].z) extremes[5] = p;
  }
  min = Min(min, p);
  max = Max(max, p);
  sum = sum + p;
  ++count;
}

void BoundsBox::UpdateCentreExtent() {
  spheres[0] = {(min + max) * 0.5f, 0.0f};
  spheres[1] = {count > 0 ? sum * (1.0f / float(count)) : Vector3{}, 0.0f};
  const float dx = extremes[1].x - extremes[0].x;
  const float dy = extremes[3].y - extremes[2].y;
  const float dz = extremes[5].z - extremes[4].z;
  int pair = 0;
  if (dz > dx && dz > dy) {
    pair = 2;
  } else if (dy > dx) {
    pair = 1;
  }
  const Vector3& a = extremes[2 * pair];
  const Vector3& b = extremes[2 * pair + 1];
  const float d2 = LengthSq(b - a);
  spheres[2] = {(a + b) * 0.5f, 0.5f * d2 * FastReciprocalSqrt(d2)};
}

}  // namespace mrv
