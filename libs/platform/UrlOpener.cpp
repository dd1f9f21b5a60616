// Spawning the URL handler without a shell.
#include "platform/UrlOpener.h"

#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <thread>

extern char** environ;

namespace mrv::platform {

bool IsWellFormedUrlText(const std::string& url) {
    if (url.empty()) {
        return false;
    }
    for (size_t i = 0; i < url.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (c <= 0x20 || c >= 0x7F) {
            return false;
        }
        switch (c) {
            case '"':
            case '<':
            case '>':
            case '{':
            case '}':
            case '|':
            case '\\':
            case '^':
            case '`':
                return false;
            case '%':
                if (i + 2 >= url.size() || !isxdigit(static_cast<unsigned char>(url[i + 1])) ||
                    !isxdigit(static_cast<unsigned char>(url[i + 2]))) {
                    return false;
                }
                break;
            default:
                break;
        }
    }
    return true;
}

bool LaunchUrlHandler(const std::string& url) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return false;
    }
    // Sockets, databases and pipes of the game stay out of the browser.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The handler starts with default signal dispositions whatever the game has installed.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "xdg-open", &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return false;
    }
    // Reaped in the background so the caller never waits for the browser.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace mrv::platform
