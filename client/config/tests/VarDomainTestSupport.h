// A fixture for tests of the variable layer: value kinds, value types and variable domains
// registered for each test and taken down after it.
#pragma once

#include <gtest/gtest.h>

#include "client/config/VarDomainDescriptor.h"
#include "client/values/ScriptValueType.h"
#include "client/values/ValueKind.h"

namespace mrv::test {

class VarDefinitionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateValueKinds();
        RegisterValueTypes();
        RegisterVarDomains();
    }
    void TearDown() override
    {
        UnregisterVarDomains();
        UnregisterValueTypes();
        DestroyValueKinds();
    }
};

}  // namespace mrv::test
