// Test helper: a definition set's manifest completed with the archives the login packets carry.
#pragma once

#include <cstdint>
#include <string>

#include "client/config/tests/DefinitionSet.h"
#include "client/login/LoginModule.h"

namespace mrv::test {

// The manifest with every other archive the login packets carry an index CRC of added with one
// empty group.
inline std::string WithLoginArchives(std::string manifest)
{
    manifest.resize(manifest.size() - 2);  // the closing "]}"
    for (uint32_t archive : LoginModule::kLoginArchives) {
        if (manifest.find("{\"id\": " + std::to_string(archive) + ", \"groups\"") != std::string::npos) continue;
        manifest += ", " + ArchiveJson(archive, {GroupJson(0, {{0, "00"}})});
    }
    return manifest + "]}";
}

}  // namespace mrv::test
