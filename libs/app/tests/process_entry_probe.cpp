// A small program run through the process entry by the process-entry tests. The mode (first
// argument) says what its application does: quit with an exit code after a few frames, raise a
// fatal error before the application exists or after it is gone, or (postponed-stop) send
// itself SIGTERM and postpone the stop for 6 s while its frames go on.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/BaseApp.h"
#include "app/ProcessEntry.h"
#include "core/assert/Assert.h"
#include "core/crash/CrashException.h"
#include "core/crash/ErrorReporter.h"
#include "core/time/SteadyClock.h"

namespace {

const char* g_mode = "";

void WriteAll(const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0) {
            return;
        }
        text += n;
        left -= size_t(n);
    }
}

// Shows which road a fatal report took: only the logger's presenter hands it here.
class PrintingReporter final : public mrv::IErrorReporter {
public:
    void ReportError(const mrv::CrashException& exception) override {
        WriteAll("reported: ");
        WriteAll(exception.Message());
        WriteAll("\n");
    }
    void ReportErrorObject(const std::exception& exception) override {
        WriteAll("reported: ");
        WriteAll(exception.what());
        WriteAll("\n");
    }
};

PrintingReporter g_reporter;

class ProbeApp final : public mrv::BaseApp {
public:
    void OnFrame() override {
        if (++m_frames == 3) {
            SetExitCode(std::atoi(InitParams().args.Count() > 2 ? InitParams().args[2].c_str() : "0"));
            if (std::strcmp(g_mode, "postponed-stop") == 0) {
                ::kill(::getpid(), SIGTERM);
            } else {
                SetRunning(false);
            }
        }
        const uint64_t asked = m_stopAskedMs.load();
        if (asked != 0 && mrv::SteadyNowMs() - asked >= kPostponeMs) {
            BaseApp::SetRunning(false);
        }
    }
    void SetRunning(bool running) override {
        if (running || std::strcmp(g_mode, "postponed-stop") != 0) {
            BaseApp::SetRunning(running);
            return;
        }
        uint64_t none = 0;
        m_stopAskedMs.compare_exchange_strong(none, mrv::SteadyNowMs());
    }
    ~ProbeApp() override { WriteAll(m_frames >= 3 ? "frames ran\n" : "no frames\n"); }

private:
    static constexpr uint64_t kPostponeMs = 6000;  // past the 5 s a stuck frame is given
    int m_frames = 0;
    std::atomic<uint64_t> m_stopAskedMs{0};
};

void FatalAtExit() { mrv::ReportFatalMessage(__FILE__, __LINE__, 0, "fatal after the application"); }

mrv::BaseApp* MakeProbeApp() {
    mrv::SetErrorReporter(&g_reporter);
    if (std::strcmp(g_mode, "fatal-before") == 0) {
        mrv::ReportFatalMessage(__FILE__, __LINE__, 0, "fatal before the application");
    }
    if (std::strcmp(g_mode, "fatal-after") == 0) {
        std::atexit(&FatalAtExit);
    }
    return new ProbeApp();
}

}  // namespace

int main(int argc, char** argv) {
    g_mode = argc > 1 ? argv[1] : "";
    const int rc = mrv::RunApplication(argc, argv, &MakeProbeApp, reinterpret_cast<const void*>(&main));
    // Only reached when the event loop could not start.
    WriteAll(mrv::GetActiveAssertPresenter() == mrv::GetDefaultAssertPresenter() ? "presenter restored\n"
                                                                                 : "presenter left installed\n");
    mrv::SetErrorReporter(nullptr);
    return rc;
}
