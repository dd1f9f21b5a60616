// The process-wide pool of 64 font faces (the heap once it is full).
#pragma once

#include <memory>

namespace mrv {

class FontFace;

std::shared_ptr<FontFace> CreateFontFace();

}  // namespace mrv
