// The server's camera message. It carries no length of its own, so every field is first read
// into a staged copy (settings, effect entries, switched and filled controllers); the camera
// changes only once the last field has been read. Payloads for controllers and effects that
// already exist are tried on copies first and read into the real objects when applying.
#include <optional>
#include <vector>

#include "client/camera/Camera.h"
#include "client/camera/CameraPayload.h"

namespace mrv {

namespace {

// Flags A.
constexpr uint8_t kEnabledBit = 0x01;
constexpr uint8_t kLookAtTypeBit = 0x08;
constexpr uint8_t kPositionTypeBit = 0x10;
constexpr uint8_t kLookAtDataBit = 0x20;
constexpr uint8_t kPositionDataBit = 0x40;
constexpr uint8_t kSettingsBit = 0x80;

// Flags B.
enum SettingsBit : uint16_t {
  kLookAtMaxSpeedBit = 1u << 0,
  kPositionMaxSpeedBit = 1u << 1,
  kLookAtAccelerationBit = 1u << 2,
  kPositionAccelerationBit = 1u << 3,
  kViewDistancesBit = 1u << 4,
  kFieldsOfViewBit = 1u << 5,
  kServerModeBit = 1u << 6,
  kReservedBit = 1u << 7,
  kGroundFlagsBit = 1u << 8,
  kEffectListBit = 1u << 9,
  kModeOneSmoothingBit = 1u << 10,
  kSmoothingModeBit = 1u << 11,
  kSpringsBit = 1u << 12,
  kLookAtBlendBit = 1u << 13,
  kPositionBlendBit = 1u << 14,
};

constexpr double kMinViewDistance = 460.0;

struct EffectOp {
  enum Kind { kRemove, kDecodeInstalled, kInsert } kind;
  int32_t id;
  uint64_t dataAt = 0;                    // kDecodeInstalled: where the payload starts
  std::shared_ptr<ICameraEffect> created;  // kInsert
};

// An empty effect of the same class as effect, for trying its payload on.
std::shared_ptr<ICameraEffect> ScratchEffect(const ICameraEffect& effect) {
  switch (effect.m_kind) {
    case kCameraEffectOscillation:
      return std::make_shared<CameraOscillation>(effect.m_key, 0, 0.0f, 0.0f);
    case kCameraEffectRoll:
      return std::make_shared<CameraRoll>(effect.m_key, 0.0f);
    case kCameraEffectShake:
      return std::make_shared<CameraShake>(effect.m_key, 0.0f, 0.0f, 0.0f, 0.0f);
    default:
      return {};
  }
}

// One channel's controller after the message: the one to install when the type switched, and
// where the payload for an existing controller starts.
template <typename Controller>
struct StagedChannel {
  bool switched = false;
  int32_t type = 0;
  std::shared_ptr<Controller> controller;  // the switched-in one (may be empty)
  std::optional<uint64_t> existingDataAt;  // payload for the controller the channel keeps
};

// Reads a channel's controller payload into the switched-in controller (staged, not yet
// installed), or tries it on a copy of the current one. False when it cannot be read.
template <typename Controller>
bool StageControllerData(PacketT& packet, const EntityResolver& resolver, StagedChannel<Controller>& staged,
                         const std::shared_ptr<Controller>& current) {
  if (staged.switched) return !staged.controller || staged.controller->Decode(packet, resolver);
  if (!current) return true;
  const std::shared_ptr<Controller> copy = current->Clone();
  if (!copy) return false;
  const uint64_t at = packet.position;
  if (!copy->Decode(packet, resolver)) return false;
  staged.existingDataAt = at;
  return true;
}

// The controller the channel holds after a switch.
template <typename Controller>
const std::shared_ptr<Controller>& ChannelController(const StagedChannel<Controller>& staged,
                                                    const std::shared_ptr<Controller>& current) {
  return staged.switched ? staged.controller : current;
}

Vector3d ReadPoint(PacketT& packet) { return ReadPayloadPoint(packet); }

}  // namespace

bool Camera::ApplyCameraMessage(PacketT& packet) {
  const uint64_t start = packet.position;
  const bool failedBefore = packet.Failed();
  const auto refuse = [&] {
    packet.position = start;
    if (!failedBefore) packet.ClearFailure();
    return false;
  };

  const uint8_t flagsA = packet.ReadU8();
  if (packet.Failed()) return refuse();

  // Type switches: a look-at type above 6 is only recorded; an unknown position type changes
  // nothing.
  StagedChannel<ILookAtController> lookAt;
  lookAt.type = m_lookAtType;
  if (flagsA & kLookAtTypeBit) {
    const int32_t type = packet.ReadU8();
    if (type != m_lookAtType) {
      lookAt.type = type;
      if (type >= kLookAtPoint && type <= kLookAtPathParameterRamp) {
        lookAt.switched = true;
        lookAt.controller = CreateLookAtController(type);
      }
    }
  }
  StagedChannel<IPositionController> position;
  position.type = m_positionType;
  if (flagsA & kPositionTypeBit) {
    const int32_t type = packet.ReadU8();
    if (type != m_positionType) {
      if (std::shared_ptr<IPositionController> controller = CreatePositionController(type)) {
        position.switched = true;
        position.type = type;
        position.controller = std::move(controller);
      }
    }
  }

  const uint16_t flagsB = (flagsA & kSettingsBit) ? packet.ReadU16() : 0;
  if (packet.Failed()) return refuse();

  // Fixed-size settings: each read is bounded, one check after the last.
  Vector3d lookAtMaxSpeed = m_lookAtMaxSpeed, positionMaxSpeed = m_positionMaxSpeed;
  Vector3d lookAtAcceleration = m_lookAtAcceleration, positionAcceleration = m_positionAcceleration;
  if (flagsB & kLookAtMaxSpeedBit) lookAtMaxSpeed = ReadPoint(packet);
  if (flagsB & kPositionMaxSpeedBit) positionMaxSpeed = ReadPoint(packet);
  if (flagsB & kLookAtAccelerationBit) lookAtAcceleration = ReadPoint(packet);
  if (flagsB & kPositionAccelerationBit) positionAcceleration = ReadPoint(packet);
  double viewDistance = m_viewDistance, effectiveViewDistance = m_effectiveViewDistance;
  if (flagsB & kViewDistancesBit) {
    const double first = ReadPayloadFloat(packet);
    // Also 460 for a NaN.
    viewDistance = first > kMinViewDistance ? first : kMinViewDistance;
    effectiveViewDistance = ReadPayloadFloat(packet);
  }
  float fov2 = m_fov2, fov = m_fov;
  if (flagsB & kFieldsOfViewBit) {
    fov2 = ReadPayloadFloat(packet);
    fov = ReadPayloadFloat(packet);
  }
  int32_t serverMode = m_serverMode;
  if (flagsB & kServerModeBit) serverMode = packet.ReadU8();
  if (flagsB & kReservedBit) packet.Skip(4);
  bool groundQueryFlag = m_groundQueryFlag, avoidGround = m_avoidGround;
  if (flagsB & kGroundFlagsBit) {
    const uint8_t ground = packet.ReadU8();
    groundQueryFlag = (ground & 1) != 0;
    avoidGround = (ground & 2) != 0;
  }
  if (packet.Failed()) return refuse();

  // The effect list, against the effects as the entries before it leave them.
  std::vector<EffectOp> effectOps;
  const auto stagedEffect = [&](int32_t id, bool& created) -> ICameraEffect* {
    for (auto op = effectOps.rbegin(); op != effectOps.rend(); ++op) {
      if (op->id != id) continue;
      created = op->kind == EffectOp::kInsert;
      return op->kind == EffectOp::kRemove ? nullptr : (created ? op->created.get() : m_effects.Find(id));
    }
    created = false;
    return m_effects.Find(id);
  };
  if (flagsB & kEffectListBit) {
    const uint8_t count = packet.ReadU8();
    for (uint32_t i = 0; i < count && !packet.Failed(); ++i) {
      const uint8_t present = packet.ReadU8();
      const int32_t id = packet.ReadU8();
      if (packet.Failed()) break;
      if (present == 0) {
        effectOps.push_back({EffectOp::kRemove, id, 0, nullptr});
        continue;
      }
      const uint8_t kind = packet.ReadU8();
      if (packet.Failed()) break;
      bool created = false;
      if (ICameraEffect* existing = stagedEffect(id, created)) {
        // The existing effect reads its own data; the kind byte is not used.
        if (created) {
          if (!existing->Decode(packet)) return refuse();
          continue;
        }
        const std::shared_ptr<ICameraEffect> scratch = ScratchEffect(*existing);
        const uint64_t at = packet.position;
        if (!scratch || !scratch->Decode(packet)) return refuse();
        effectOps.push_back({EffectOp::kDecodeInstalled, id, at, nullptr});
        continue;
      }
      std::shared_ptr<ICameraEffect> effect;
      if (kind == kCameraEffectOscillation) {
        effect = std::make_shared<CameraOscillation>(id, 0, 0.0f, 0.0f);
      } else if (kind == kCameraEffectRoll) {
        effect = std::make_shared<CameraRoll>(id, 0.0f);
      } else {
        // No length is known for the unknown kind's data: the rest cannot be read.
        return refuse();
      }
      if (!effect->Decode(packet)) return refuse();
      effectOps.push_back({EffectOp::kInsert, id, 0, std::move(effect)});
    }
  }
  int32_t accelReferenceDistance = m_accelReferenceDistance;
  double accelScale = m_accelScale;
  if (flagsB & kModeOneSmoothingBit) {
    accelReferenceDistance = packet.ReadU16();
    accelScale = ReadPayloadFloat(packet);
  }
  int32_t smoothingMode = m_smoothingMode;
  if (flagsB & kSmoothingModeBit) smoothingMode = packet.ReadU8();
  Vector3d lookAtSpring = m_lookAtSpring, positionSpring = m_positionSpring;
  double lookAtSpringFactor = m_lookAtSpringFactor, positionSpringFactor = m_positionSpringFactor;
  if (flagsB & kSpringsBit) {
    lookAtSpring = ReadPoint(packet);
    positionSpring = ReadPoint(packet);
    lookAtSpringFactor = ReadPayloadFloat(packet);
    positionSpringFactor = ReadPayloadFloat(packet);
  }
  double lookAtBlend = m_lookAtBlend, positionBlend = m_positionBlend;
  if (flagsB & kLookAtBlendBit) lookAtBlend = ReadPayloadFloat(packet);
  if (flagsB & kPositionBlendBit) positionBlend = ReadPayloadFloat(packet);
  if (packet.Failed()) return refuse();

  // The controllers' own data, last, so a message can switch a channel and fill it at once.
  if (flagsA & kLookAtDataBit) {
    // Without a look-at controller nothing would read its data, and the position data after
    // it would be read from the wrong place.
    if (!ChannelController(lookAt, m_lookAtController) && (flagsA & kPositionDataBit)) return refuse();
    if (!StageControllerData(packet, m_entityResolver, lookAt, m_lookAtController)) return refuse();
  }
  if (flagsA & kPositionDataBit) {
    if (!StageControllerData(packet, m_entityResolver, position, m_positionController)) return refuse();
  }
  if (packet.Failed()) return refuse();
  const uint64_t end = packet.position;

  // Apply, in the order of the fields.
  m_enabled = (flagsA & kEnabledBit) != 0;
  if (lookAt.switched) m_lookAtController = lookAt.controller;
  m_lookAtType = lookAt.type;
  if (position.switched) m_positionController = position.controller;
  m_positionType = position.type;
  m_lookAtMaxSpeed = lookAtMaxSpeed;
  m_positionMaxSpeed = positionMaxSpeed;
  m_lookAtAcceleration = lookAtAcceleration;
  m_positionAcceleration = positionAcceleration;
  if (flagsB & kViewDistancesBit) {
    m_viewDistance = viewDistance;
    m_effectiveViewDistance = effectiveViewDistance;
    m_viewDistanceDirty = true;
  }
  m_fov2 = fov2;
  m_fov = fov;
  m_serverMode = serverMode;
  m_groundQueryFlag = groundQueryFlag;
  m_avoidGround = avoidGround;
  for (EffectOp& op : effectOps) {
    switch (op.kind) {
      case EffectOp::kRemove:
        m_effects.Remove(op.id);
        break;
      case EffectOp::kInsert:
        m_effects.GetOrInsert(op.id) = std::move(op.created);
        break;
      case EffectOp::kDecodeInstalled:
        packet.position = op.dataAt;
        m_effects.Find(op.id)->Decode(packet);
        break;
    }
  }
  m_accelReferenceDistance = accelReferenceDistance;
  m_accelScale = accelScale;
  m_smoothingMode = smoothingMode;
  m_lookAtSpring = lookAtSpring;
  m_positionSpring = positionSpring;
  m_lookAtSpringFactor = lookAtSpringFactor;
  m_positionSpringFactor = positionSpringFactor;
  m_lookAtBlend = lookAtBlend;
  m_positionBlend = positionBlend;
  // The payloads tried on copies, now into the controllers themselves (the same bytes into the
  // same state read the same way).
  if (lookAt.existingDataAt) {
    packet.position = *lookAt.existingDataAt;
    m_lookAtController->Decode(packet, m_entityResolver);
  }
  if (position.existingDataAt) {
    packet.position = *position.existingDataAt;
    m_positionController->Decode(packet, m_entityResolver);
  }
  packet.position = end;
  return true;
}

}  // namespace mrv
