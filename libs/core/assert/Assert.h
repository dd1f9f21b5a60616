// Fatal and non-fatal assertion reports and the presenters that deliver them.
#pragma once

#include <cstdarg>

namespace mrv {

class Logger;

// Delivers assertion reports. Exactly one presenter is active at a time.
class IAssertPresenter {
public:
    virtual void ReportAssert(const char* expression, const char* sourcePath, int line, const char* format,
                              va_list args) = 0;
    // skipFrames: extra innermost frames to leave out of the call stack. Never returns.
    [[noreturn]] virtual void ReportFatal(const char* expression, const char* sourcePath, int line, int skipFrames,
                                          const char* format, va_list args) = 0;
    virtual void Break(const char* expression, const char* sourcePath, int line, const char* format,
                       va_list args) = 0;

protected:
    ~IAssertPresenter() = default;
};

// Default presenter: plain text to stderr, abort on a fatal report.
class StderrAssertPresenter final : public IAssertPresenter {
public:
    void ReportAssert(const char* expression, const char* sourcePath, int line, const char* format,
                      va_list args) override;
    [[noreturn]] void ReportFatal(const char* expression, const char* sourcePath, int line, int skipFrames,
                                  const char* format, va_list args) override;
    void Break(const char* expression, const char* sourcePath, int line, const char* format,
               va_list args) override;
};

// Hands fatal reports as a CrashException to the error reporter; non-fatal ones become a log
// entry with the call stack.
class LoggerAssertionPresenter final : public IAssertPresenter {
public:
    explicit LoggerAssertionPresenter(Logger* logger) : m_logger(logger) {}

    void ReportAssert(const char* expression, const char* sourcePath, int line, const char* format,
                      va_list args) override;
    [[noreturn]] void ReportFatal(const char* expression, const char* sourcePath, int line, int skipFrames,
                                  const char* format, va_list args) override;
    void Break(const char* expression, const char* sourcePath, int line, const char* format,
               va_list args) override;

    Logger* GetLogger() const { return m_logger; }

private:
    Logger* m_logger;
};

// Makes a presenter active for a scope; scopes nest strictly.
class ScopedAssertionPresenter {
public:
    explicit ScopedAssertionPresenter(IAssertPresenter* presenter);
    ~ScopedAssertionPresenter();
    ScopedAssertionPresenter(const ScopedAssertionPresenter&) = delete;
    ScopedAssertionPresenter& operator=(const ScopedAssertionPresenter&) = delete;

private:
    IAssertPresenter* m_previous;
};

IAssertPresenter* GetActiveAssertPresenter();
StderrAssertPresenter* GetDefaultAssertPresenter();

[[noreturn]] void ReportFatalError(const char* expression, const char* sourcePath, int line, int skipFrames,
                                   const char* format, ...) __attribute__((format(printf, 5, 6)));
[[noreturn]] void ReportFatalMessage(const char* sourcePath, int line, int skipFrames, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Non-fatal report through the active presenter (nothing in the system calls it today).
void ReportAssertion(const char* expression, const char* sourcePath, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace mrv

// Broken invariant: ends the process through the active presenter.
#define MRV_CHECK(cond)                                                            \
    do {                                                                           \
        if (__builtin_expect(!(cond), 0)) {                                        \
            ::mrv::ReportFatalError(#cond, __FILE__, __LINE__, 0, nullptr);        \
        }                                                                          \
    } while (0)

#define MRV_CHECK_MSG(cond, ...)                                                   \
    do {                                                                           \
        if (__builtin_expect(!(cond), 0)) {                                        \
            ::mrv::ReportFatalError(#cond, __FILE__, __LINE__, 0, __VA_ARGS__);    \
        }                                                                          \
    } while (0)
