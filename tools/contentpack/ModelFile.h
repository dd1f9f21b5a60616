// The model file writer: a JSON description of mesh parts, billboard pieces, emitters and
// effectors into the model file layout (little-endian records, half-float texture coordinates
// stored big-endian). Overrides write malformed files on purpose.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

#include "Bytes.h"

namespace mrv::contentpack {

// IEEE half of a float, rounded to nearest even (overflow gives infinity, NaN stays NaN).
uint16_t HalfFromFloat(float value);

// {"parts": [...], "pieces": [...], "emitters": [...], "effectors": [...], optional
// "partCount", "pieceCount", "emitterCount", "effectorCount", "truncate"}; see ModelFile.cpp.
// Throws PackError naming where when the description is bad.
Bytes WriteModelFile(const Json::Value& model, const std::string& where);

}  // namespace mrv::contentpack
