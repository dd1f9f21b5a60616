// The camera message's payload decoders (controllers A to D, effects E and F) and the
// camera-path record over arbitrary bytes. The first byte picks the decoder. A decode either
// fails with the packet where it was, or consumes exactly its payload; a decoded path has one
// value more than segments, finite control points and bounded arc-length tables.
#include <cmath>
#include <memory>

#include "client/camera/AnchoredControllers.h"
#include "client/camera/CameraEffects.h"
#include "client/camera/CameraPath.h"
#include "client/camera/FreeLookAtController.h"
#include "client/camera/PointControllers.h"
#include "fuzz/FuzzCheck.h"

namespace {

// A fixed entity for the anchored controllers to follow. Its kind 2 and id 7 are the one pair the
// resolver below answers, and its rotation has unit length (0.5 + 0.5 = 1).
class Target final : public mrv::ICameraTarget {
 public:
  int32_t GetRefKind() const override { return 2; }
  int32_t GetRefId() const override { return 7; }
  int32_t GetLevel() const override { return 0; }
  int32_t GetRenderLevel() const override { return 0; }
  mrv::Vector3 GetLocalPosition() const override { return {1.0f, 2.0f, 3.0f}; }
  mrv::Quaternion GetLocalRotation() const override { return {0.0f, 0.70710677f, 0.0f, 0.70710677f}; }
};

bool Finite(const mrv::Vector3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A decode that failed left the packet alone; one that passed consumed size bytes.
void CheckConsumed(bool decoded, const mrv::PacketT& packet, size_t size) {
  MRV_FUZZ_CHECK(!packet.Failed());
  // Success must use exactly the payload, even with bytes left over; failure must leave the
  // position at 0, with no partial read.
  MRV_FUZZ_CHECK(decoded ? packet.position == size : packet.position == 0);
  // Length alone decides: with enough bytes, any values must decode, including an entity reference
  // that resolves to null.
  MRV_FUZZ_CHECK(decoded == (packet.Size() >= size));
}

}  // namespace

// Each case builds a fresh controller, effect or path, decodes into it and then calls its other
// methods. Apart from the path, these calls also run after a failed decode, so they must cope with
// an object that was never filled.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The selector byte is left out, so a one-byte input tests its decoder on an empty packet.
  mrv::PacketT packet(size - 1);
  for (size_t i = 1; i < size; ++i) packet.Data()[i - 1] = data[i];
  static const std::shared_ptr<Target> target = std::make_shared<Target>();
  const mrv::EntityResolver resolver = [](int32_t kind, int32_t id) -> std::shared_ptr<mrv::ICameraTarget> {
    // Every other pair gives null, which lets the same decoders run with an anchor that cannot be
    // found.
    return kind == 2 && id == 7 ? target : nullptr;
  };
  mrv::Vector3d* track[4] = {};
  mrv::Vector3d point;
  // Remainders 0 to 6 pick a controller or effect and 7 falls to the path: a first byte of 15
  // decodes a path, 16 a look-at point.
  switch (data[0] % 8) {
    case 0: {
      mrv::PointLookAtController c;
      CheckConsumed(c.Decode(packet, resolver), packet, mrv::kPointPayloadSize);
      MRV_FUZZ_CHECK(c.GetTrackPoints(track) == c.IsActive());
      break;
    }
    case 1: {
      mrv::PointPositionController c;
      CheckConsumed(c.Decode(packet, resolver), packet, mrv::kPointPayloadSize);
      break;
    }
    case 2: {
      mrv::AnchoredLookAtController c;
      CheckConsumed(c.Decode(packet, resolver), packet, mrv::kAnchoredLookAtPayloadSize);
      // Being active is not enough here: track points also need an anchor that resolves, so the
      // expected answer repeats the resolver's condition.
      MRV_FUZZ_CHECK(c.GetTrackPoints(track) == (c.IsActive() && c.m_anchor.kind == 2 && c.m_anchor.id == 7));
      c.GetLookAtPoint(point);
      c.GetTargetPoint(point);
      break;
    }
    case 3: {
      mrv::FreeLookAtController c;
      CheckConsumed(c.Decode(packet, resolver), packet, mrv::kFreeLookPayloadSize);
      // Motion is set by hand so that there is something to apply; ApplyPendingMotion must then
      // return true whether or not the decode passed.
      c.m_pendingYaw = 100;
      c.m_pendingPitch = -3000;
      c.m_pendingMove[1] = 10.0f;
      MRV_FUZZ_CHECK(c.ApplyPendingMotion());
      break;
    }
    case 4: {
      mrv::AnchoredPositionController c;
      const bool decoded = c.Decode(packet, resolver);
      CheckConsumed(decoded, packet, mrv::kAnchoredPositionPayloadSize);
      // The ranges are those of an unsigned 16-bit value, 0 to 65535, and are checked only once
      // the payload has been read.
      if (decoded) {
        MRV_FUZZ_CHECK(c.m_transitionDuration >= 0 && c.m_transitionDuration <= 0xFFFF);
        MRV_FUZZ_CHECK(c.m_storedValue >= 0 && c.m_storedValue <= 0xFFFF);
      }
      // Both ends of the blend and its middle.
      for (double blend : {0.0, 0.5, 1.0}) c.GetTrackPoints(track, blend);
      c.GetPositionAt(point, 50);
      c.GetYaw();
      c.GetPitch();
      break;
    }
    case 5: {
      mrv::CameraOscillation e(0, 0, 0.0f, 0.0f);
      CheckConsumed(e.Decode(packet), packet, mrv::kOscillationPayloadSize);
      e.Update(0.02f);
      mrv::Matrix4x4 m;
      e.Apply(m);
      break;
    }
    case 6: {
      mrv::CameraRoll e(0, 0.0f);
      CheckConsumed(e.Decode(packet), packet, mrv::kRollPayloadSize);
      mrv::Matrix4x4 m;
      e.Apply(m);
      break;
    }
    default: {
      mrv::CameraPath path;
      // A refused path must be left without segments or values, not half filled.
      if (!path.Decode(packet)) {
        MRV_FUZZ_CHECK(packet.position == 0 && !packet.Failed());
        MRV_FUZZ_CHECK(path.Segments().empty() && path.Values().empty());
        break;
      }
      const size_t n = path.Values().size();
      // Each segment joins two neighbouring values, so 4 values make 3 segments and the smallest
      // path has 2 values and 1 segment.
      MRV_FUZZ_CHECK(n >= 2 && path.Segments().size() == n - 1);
      // The count is a smart: one byte below 128, else two (a small count may come in two).
      const size_t countBytes = packet.Size() > 0 && (packet.Data()[0] & 0x80) != 0 ? 2 : 1;
      // With 3 keyframes and a one-byte count, the position must be 1 + 3 * kKeyframeSize; bytes
      // after that stay unread.
      MRV_FUZZ_CHECK(packet.position == countBytes + n * mrv::CameraPath::kKeyframeSize);
      for (const mrv::CameraPathSegment& s : path.Segments()) {
        MRV_FUZZ_CHECK(Finite(s.p0) && Finite(s.p3));
      }
      // Four segments at most, which bounds the work per input however long the path is.
      for (size_t i = 0; i < path.Segments().size() && i < 4; ++i) {
        mrv::CameraPathSegment& s = path.Segments()[i];
        s.ComputeLength();
        MRV_FUZZ_CHECK(s.samples.size() >= 20 && s.samples.size() <= size_t(mrv::CameraPathSegment::kMaxSamples));
      }
      // The arguments stay the same for a path of any length, even one with only 2 values. The
      // slice must still have one value more than segments, so it can never come back without
      // values.
      const mrv::CameraPath slice = mrv::CameraPath::Slice(path, 1, 3);
      MRV_FUZZ_CHECK(slice.Values().size() == slice.Segments().size() + 1);
      break;
    }
  }
  return 0;
}
