// The stage texts of three small programs: coloured geometry (program 8, no effect defines),
// position-only depth into a shadow or depth target (program 9) and the environment map or
// irradiance seen on a surface (program 20).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace mrv {

// Program 8: the prologue and the stage, whatever the requested mask.
std::string ColouredGeometryVertexText();
std::string ColouredGeometryFragmentText();
// Programs 9 and 20: the declarations and main written after the full source stream.
void WritePackedDepthVertexBody(std::ostream& stream);
void WritePackedDepthFragmentBody(std::ostream& stream);
void WriteIrradianceVertexBody(std::ostream& stream);
// With IRRADIANCE in the requested mask the surface shows its spherical-harmonics irradiance.
void WriteIrradianceFragmentBody(std::ostream& stream, const uint64_t requestedEffects[2]);

}  // namespace mrv
