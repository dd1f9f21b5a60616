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
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    // A capture never taken ends with its owner.
    ~LogCapture()
    {
        if (!m_taken) Take();
    }
    // Ends the capture: the text written since construction.
    std::string Take()
    {
        const std::string text = ::testing::internal::GetCapturedStderr();
        Logger::Instance().SetOutputEnabled(m_wasEnabled);
        m_taken = true;
        return text;
    }

private:
    bool m_wasEnabled = false;
    bool m_taken = false;
};

}  // namespace mrv::test
