// The default test content: every archive the client registers, with groups of every kind.
#pragma once

#include <json/value.h>

#include <cstdint>

namespace mrv::contentpack {

// The manifest of the standard set for a seed; the same seed gives the same manifest.
Json::Value StandardManifest(uint64_t seed);

}  // namespace mrv::contentpack
