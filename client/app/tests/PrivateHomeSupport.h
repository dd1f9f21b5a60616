// Including this runs the program's cases with HOME in a private temporary folder: one
// environment for the whole program, however many of its sources include it.
#pragma once

#include <gtest/gtest.h>

#include "storage/tests/StorageTestSupport.h"

namespace mrv::test {

inline const ::testing::Environment* const g_privateHome =
    ::testing::AddGlobalTestEnvironment(new mrv::testing::PrivateHome);

}  // namespace mrv::test
