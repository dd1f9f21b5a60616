// The process-wide error reporter the crash and fatal-report roads hand their exception to.
#pragma once

#include <exception>

namespace mrv {

class CrashException;

class IErrorReporter {
public:
    virtual void ReportError(const CrashException& exception) = 0;
    virtual void ReportErrorObject(const std::exception& exception) = 0;

protected:
    ~IErrorReporter() = default;
};

// The owner installs itself once; pass null before it is destroyed.
void SetErrorReporter(IErrorReporter* reporter);
IErrorReporter* GetErrorReporter();

}  // namespace mrv
