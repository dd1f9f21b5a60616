// The default test content: every archive the client registers. The archives the standard
// description (tools/contentpack/standard/) names hold its groups; every other group is filler
// of every container kind.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mrv::contentpack {

struct FillerGroup {
    uint32_t archive;
    uint32_t group;
};

// The manifest of the standard set for a seed over the description's archives (the
// description.json that standard/build.py writes); the same inputs give the same manifest.
// Fills `filler` with the groups that hold filler, in manifest order.
Json::Value StandardManifest(uint64_t seed, const Json::Value& description, std::vector<FillerGroup>* filler = nullptr);

// Runs standard/build.py into `folder` and returns the description it wrote.
Json::Value BuildStandardDescription(const std::string& folder);

}  // namespace mrv::contentpack
