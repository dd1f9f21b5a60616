// Maths kernels: Matrix4x4 products and frustum box tests per second.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/math/Frustum.h"

namespace {

using namespace mrv;

// Times one matrix product or one box test per loop pass, over inputs built before timing starts
// from fixed seeds, so every run measures the same data. The products walk a ring of random
// matrices. The two frustum tests walk matching box lists from BoxSet, one axis-aligned and one
// oriented, so their rates can be compared box for box.
std::vector<Matrix4x4> RandomMatrices(size_t n) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-2.0f, 2.0f);
  std::vector<Matrix4x4> out(n);
  for (Matrix4x4& m : out)
    for (float& f : m.m) f = d(rng);
  return out;
}

void BM_Matrix4x4Multiply(benchmark::State& state) {
  const std::vector<Matrix4x4> ms = RandomMatrices(256);
  Matrix4x4 acc = Matrix4x4::Identity();
  size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index only because 256 is a power of two, so both must change together.
    // At i = 255 the pair is matrices 255 and 0.
    Multiply(acc, ms[i & 255], ms[(i + 1) & 255]);
    benchmark::DoNotOptimize(acc);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Matrix4x4Multiply);

struct BoxSet {
  Frustum frustum;
  std::vector<AABB> boxes;
  std::vector<OrientedBox> oriented;
  BoxSet() {
    Matrix4x4 view, proj;
    BuildLookAtMatrix(view, {0, 10, -50}, {0, 0, 0}, {0, 1, 0}, 0);
    BuildPerspectiveMatrix(proj, 1.0f, 16.0f / 9.0f, 1.0f, 500.0f);
    Frustum::SetFromMatrix(frustum, view, proj);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-300.0f, 300.0f), size(0.5f, 20.0f);
    for (int i = 0; i < 1024; ++i) {
      // Scaling y by 0.2 flattens the cloud to -60..60 in height, while x and z span -300..300 on
      // both sides of the eye at z = -50.
      const Vector3 p{pos(rng), pos(rng) * 0.2f, pos(rng)};
      const Vector3 s{size(rng), size(rng), size(rng)};
      // Sizes are at least 0.5, so p + s stays the larger corner on each axis.
      boxes.emplace_back(p, p + s);
      OrientedBox ob;
      OrientedBox::FromAABB(ob, boxes.back());
      oriented.push_back(ob);
    }
  }
};

void BM_FrustumIntersectsAABB(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count; the boxes are built once, before the timed loop.
  static const BoxSet set;
  size_t i = 0;
  int visible = 0;
  for (auto _ : state) {
    visible += set.frustum.IntersectsAABB(set.boxes[i & 1023]);
    ++i;
  }
  // Using the total here keeps the compiler from dropping the tests as unused work.
  benchmark::DoNotOptimize(visible);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrustumIntersectsAABB);

void BM_FrustumClassifyBox(benchmark::State& state) {
  static const BoxSet set;
  size_t i = 0;
  int sum = 0;
  for (auto _ : state) {
    sum += static_cast<int>(set.frustum.ClassifyBox(set.oriented[i & 1023]));
    ++i;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrustumClassifyBox);

}  // namespace

BENCHMARK_MAIN();
