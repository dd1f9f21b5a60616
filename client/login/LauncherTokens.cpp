// The launcher's tokens, held from the process start until the login module takes them.
#include "client/login/LauncherTokens.h"

#include <stdlib.h>

#include <algorithm>
#include <mutex>

namespace mrv {
namespace {

constexpr char kAccessTokenVariable[] = "MV_ACCESS_TOKEN";
constexpr char kRefreshTokenVariable[] = "MV_REFRESH_TOKEN";

std::mutex& HolderMutex() {
    static std::mutex mutex;
    return mutex;
}

LauncherTokens& Holder() {
    static LauncherTokens held;
    return held;
}

void Wipe(std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

std::string TakeVariable(const char* name) {
    const char* value = ::getenv(name);
    std::string text = value ? value : "";
    // Gone from the environment, so no process started later inherits it.
    ::unsetenv(name);
    return text;
}

}  // namespace

void TakeLauncherTokensFromEnvironment() {
    std::string access = TakeVariable(kAccessTokenVariable);
    std::string refresh = TakeVariable(kRefreshTokenVariable);
    std::lock_guard<std::mutex> lock(HolderMutex());
    LauncherTokens& held = Holder();
    Wipe(held.access);
    Wipe(held.refresh);
    held.access = std::move(access);
    held.refresh = std::move(refresh);
}

LauncherTokens TakeLauncherTokens() {
    std::lock_guard<std::mutex> lock(HolderMutex());
    LauncherTokens& held = Holder();
    LauncherTokens out{std::move(held.access), std::move(held.refresh)};
    Wipe(held.access);
    Wipe(held.refresh);
    return out;
}

}  // namespace mrv
