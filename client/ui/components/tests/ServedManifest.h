// A definition set manifest packed by the content packer, served by the loopback content
// server and loaded by the definition manager.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/config/tests/DefinitionSet.h"
#include "client/handlers/tests/ServedDefinitions.h"

namespace mrv::test {

// The served definitions once everything has loaded; null (with a test failure) when packing,
// serving or loading failed.
inline std::unique_ptr<ServedDefinitions> ServeLoaded(const std::string& manifest)
{
    std::string log;
    const std::string root = PackDefinitionSet(manifest, &log);
    EXPECT_FALSE(root.empty()) << log;
    if (root.empty()) return nullptr;
    auto made = ServeAndLoad(root);
    EXPECT_NE(made, nullptr) << "the definitions were not served or did not load";
    return made;
}

}  // namespace mrv::test
