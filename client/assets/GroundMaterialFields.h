// What the ground code reads of a material record, under the ground's names: the tint of the
// tile colours and the two settings bytes and value the material lookups carry.
#pragma once

#include <cstdint>

#include "client/renderer/materials/MaterialTable.h"

namespace mrv::ground_material {

inline bool TintFlag(const MaterialRecord& r) { return r.flag14 != 0; }
inline bool SecondKind(const MaterialRecord& r) { return r.twoLevel != 0; }
inline uint8_t GreyBlend(const MaterialRecord& r) { return r.flag28; }
inline uint8_t Brighten(const MaterialRecord& r) { return r.flag29; }
inline float Transparency(const MaterialRecord& r) { return r.blendLevel; }
inline uint8_t FirstSettingsByte(const MaterialRecord& r) { return r.flags136[4]; }
inline uint8_t SecondSettingsByte(const MaterialRecord& r) { return r.flags136[5]; }
// The viewport-map texture id the ground's draw state takes.
inline int32_t Value(const MaterialRecord& r) { return r.value100; }

}  // namespace mrv::ground_material
