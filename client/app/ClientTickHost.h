// What the client tick and the game client need of the client application that runs them:
// the main state, the loading screen, the launch configuration and content session, the error
// page, the frame caps and clock, the device and window state. The application implements it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "client/app/MainState.h"
#include "core/config/ProductTables.h"

namespace mrv {

class LaunchParameters;

// Where a launch-configuration fetch stands.
enum class LaunchConfigFetch {
    Pending,  // running, or waiting out the pause after the last one
    Failed,   // ended without a configuration to take
    Fetched,  // ended and its parameters were taken
};

// The loading screen as the tick drives it.
class ITickLoadingScreen {
public:
    virtual void SetErrorValue(int32_t value) = 0;
    virtual int32_t ErrorValue() const = 0;
    virtual void SetMode(int32_t mode, int32_t subMode) = 0;
    virtual void SetProgress(float percent) = 0;
    virtual void Draw() = 0;
    virtual void Close() = 0;
    virtual bool IsVisible() const = 0;
    virtual bool IsSplashFinished() const = 0;

protected:
    ~ITickLoadingScreen() = default;
};

class IClientTickHost {
public:
    virtual MainState GetMainState() const = 0;
    virtual void SetMainState(MainState state) = 0;

    // Null while there is none.
    virtual ITickLoadingScreen* LoadingScreen() = 0;
    virtual void CreateLoadingScreen() = 0;
    // Forgets and deletes the screen.
    virtual void DestroyLoadingScreen() = 0;

    // Scheme and host of the web service the launch configuration comes from.
    virtual std::string WebHost() const = 0;
    // Starts or polls a fetch of the launch configuration from url without waiting for it.
    virtual LaunchConfigFetch FetchLaunchConfig(const std::string& url) = 0;
    virtual void RebuildContentSession() = 0;
    virtual void SetLaunchConfigFetchDisabled() = 0;
    // Opens the error page for the name and stops the client for the reason (said on standard
    // error); nothing when a page was shown already or the client is stopping.
    virtual void ShowErrorPageAndQuit(const std::string& errorName, const std::string& reason) = 0;
    // 5 at start; 7 and 8 show no browser page.
    virtual int32_t ClientMode() const = 0;

    virtual const LaunchParameters& GetLaunchParameters() const = 0;
    virtual const LanguageRecord* CurrentLanguage() const = 0;
    virtual void SetCurrentLanguage(const LanguageRecord* language) = 0;
    virtual void SetReloaded() = 0;
    virtual void ClearCachedObjects() = 0;

    virtual void SetFrameCaps(uint32_t foreground, uint32_t background) = 0;
    // The loading flag the frame loop reads, and the tick clock.
    virtual void ClearLoadingFlag() = 0;
    virtual uint32_t TickLengthMs() const = 0;
    // Sets the tick length, starts the tick clock one tick length in the past and zeroes the
    // count of ticks done.
    virtual void RestartTickClock(uint32_t tickLengthMs) = 0;
    virtual uint32_t TickCount() const = 0;
    // Milliseconds of the frame clock.
    virtual uint64_t NowMs() const = 0;

    // The render device exists and is not lost.
    virtual bool IsDeviceUsable() const = 0;
    virtual void RenderSize(uint32_t& width, uint32_t& height) const = 0;
    virtual bool WindowHasFocus() const = 0;
    // This process holds instance slot 0 (determined on first ask).
    virtual bool IsPrimaryInstance() = 0;

protected:
    ~IClientTickHost() = default;
};

}  // namespace mrv
