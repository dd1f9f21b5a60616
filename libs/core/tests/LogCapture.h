// Test helper: captures what the process log writes (stderr) while it lives, output switched on.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/log/Logger.h"

namespace mrv::test {

class LogCapture {
public:
    LogCapture()
    {
        m_wasEnabled = Logger::Instance().OutputEnabled();
        Logger::Instance().SetOutputEnabled(true);
        ::testing::internal::CaptureStderr();
    }
    // Ends the capture: the text written since construction.
    std::string Take()
    {
        const std::string text = ::testing::internal::GetCapturedStderr();
        Logger::Instance().SetOutputEnabled(m_wasEnabled);
        return text;
    }

private:
    bool m_wasEnabled = false;
};

}  // namespace mrv::test
