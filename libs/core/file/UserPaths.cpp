// Per-user folders, launcher preferences, folder-change listeners and the instance lock.
#include "core/file/UserPaths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "core/file/File.h"
#include "core/file/FileSystem.h"
#include "core/log/Logger.h"

namespace mrv {

namespace {

constexpr int kInstanceSlots = 16;

struct UserPathState {
    // Guards the folder values; held only to copy or replace them.
    std::mutex pathsMutex;
    Path cacheFolder;
    Path userFolder;
    Path baseFolder;
    bool resolved = false;
    // Serialises folder resolution and the instance lock.
    std::mutex initMutex;
    bool exempt = false;
    int32_t instanceIndex = -1;
    File lockFile;
    // Held across a notification, so a listener removed on another thread is not called
    // afterwards; recursive so a listener may add or remove listeners from its callback.
    std::recursive_mutex listenersMutex;
    std::set<IFolderChangeListener*> listeners;
};

// Never destroyed: stores on other threads may still ask for a folder while the process exits,
// and the lock descriptor must stay open until the very end.
UserPathState& State()
{
    alignas(UserPathState) static unsigned char storage[sizeof(UserPathState)];
    static UserPathState* state = new (storage) UserPathState();
    return *state;
}

// HOME, else the account's home folder in the password database; empty when neither names one.
std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return home;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return {};
    }
    return found->pw_dir;
}

struct Folders {
    Path cache;
    Path user;
    Path base;
};

void GetUserDataFolder(Folders& f)
{
    const std::string home = HomeFolder();
    if (home.empty()) {
        return;  // no folders: the client refuses to start
    }
    Path data(home);
    data.Append("Morvath");
    CreateDirectories(data);
    ExcludeFromBackup(data);
    f.cache = data;
    f.user = data;
}

void LoadLauncherPreferences(Folders& f)
{
    Path prefs = Path::Join(f.base, "launcher");
    prefs.Append("preferences.cfg");
    File file(prefs, O_RDONLY);
    if (!file.IsOpen()) {
        return;
    }
    for (;;) {
        const std::string line = file.ReadLine();
        if (line.empty()) {
            break;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, eq);
        const Path value(line.substr(eq + 1));
        Path* target = key == "cache_folder" ? &f.cache : key == "user_folder" ? &f.user : nullptr;
        if (target != nullptr && IsAccessible(value) && IsDirectory(value)) {
            *target = value;
        }
    }
}

void EnsureCacheFolder(const Path& folder)
{
    if (!IsAccessible(folder)) {
        CreateDirectories(folder);
    }
}

// True when the folder is a directory we own that no other user may write.
bool IsOwnedPrivately(const char* path)
{
    char real[PATH_MAX];
    if (::realpath(path, real) == nullptr) {
        return false;
    }
    struct stat st;
    if (::stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    return st.st_uid == ::geteuid() && (st.st_mode & S_IWOTH) == 0;
}

bool HasDotComponent(const std::string& path)
{
    size_t begin = 0;
    while (begin <= path.size()) {
        size_t end = path.find('/', begin);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = path.substr(begin, end - begin);
        if (part == "." || part == "..") {
            return true;
        }
        begin = end + 1;
    }
    return false;
}

// The launcher's folder paths come from another program: accept only a private folder of ours.
bool IsAcceptableFolder(const char* folder)
{
    if (folder == nullptr || folder[0] != '/') {
        return false;
    }
    const std::string text(folder);
    if (text.find('\0') != std::string::npos || text.size() >= PATH_MAX || HasDotComponent(text)) {
        return false;
    }
    // The folder itself when it exists, else its nearest existing parent.
    std::string probe = text;
    for (;;) {
        struct stat st;
        if (::lstat(probe.c_str(), &st) == 0 || errno != ENOENT) {
            break;
        }
        const size_t slash = probe.find_last_of('/');
        probe = slash == 0 || slash == std::string::npos ? std::string("/") : probe.substr(0, slash);
    }
    return IsOwnedPrivately(probe.c_str());
}

enum class FolderKind { Cache, User };

bool SetFolder(FolderKind kind, const char* folder)
{
    InitUserPaths();
    UserPathState& s = State();
    if (folder != nullptr) {
        std::lock_guard<std::mutex> lock(s.pathsMutex);
        const Path& current = kind == FolderKind::Cache ? s.cacheFolder : s.userFolder;
        if (current == folder) {
            return true;
        }
    }
    if (!IsAcceptableFolder(folder)) {
        Logger::Instance().Printf("Refused %s folder from the launcher: %s", kind == FolderKind::Cache ? "cache" : "user",
                                  folder ? folder : "(null)");
        return false;
    }
    // Serialises changes and keeps removed listeners from being called.
    std::lock_guard<std::recursive_mutex> notify(s.listenersMutex);
    const Path next(folder);
    Path old;
    {
        std::lock_guard<std::mutex> lock(s.pathsMutex);
        Path& current = kind == FolderKind::Cache ? s.cacheFolder : s.userFolder;
        if (current == next) {
            return true;
        }
        old = current;
        current = next;
    }
    if (kind == FolderKind::Cache) {
        EnsureCacheFolder(next);
    } else {
        CreateDirectories(next);
    }
    // Copy: a listener may add or remove listeners while it is told.
    const std::set<IFolderChangeListener*> listeners = s.listeners;
    for (IFolderChangeListener* listener : listeners) {
        if (s.listeners.count(listener) == 0) {
            continue;
        }
        if (kind == FolderKind::Cache) {
            listener->OnCacheFolderChanged(old, next);
        } else {
            listener->OnUserFolderChanged(old, next);
        }
    }
    return true;
}

Path ReadFolder(Path UserPathState::*field)
{
    InitUserPaths();
    UserPathState& s = State();
    std::lock_guard<std::mutex> lock(s.pathsMutex);
    return s.*field;
}

}  // namespace

void InitUserPaths()
{
    UserPathState& s = State();
    {
        std::lock_guard<std::mutex> lock(s.pathsMutex);
        if (s.resolved) {
            return;
        }
    }
    std::lock_guard<std::mutex> init(s.initMutex);
    {
        std::lock_guard<std::mutex> lock(s.pathsMutex);
        if (s.resolved) {
            return;
        }
    }
    // Resolved aside and published under the lock once complete.
    Folders f;
    GetUserDataFolder(f);
    f.base = f.cache;
    LoadLauncherPreferences(f);
    EnsureCacheFolder(f.cache);
    std::lock_guard<std::mutex> lock(s.pathsMutex);
    s.cacheFolder = f.cache;
    s.userFolder = f.user;
    s.baseFolder = f.base;
    s.resolved = true;
}

Path GetCacheFolder() { return ReadFolder(&UserPathState::cacheFolder); }
Path GetUserFolder() { return ReadFolder(&UserPathState::userFolder); }
Path GetBaseFolder() { return ReadFolder(&UserPathState::baseFolder); }

bool SetCacheFolder(const char* folder) { return SetFolder(FolderKind::Cache, folder); }
bool SetUserFolder(const char* folder) { return SetFolder(FolderKind::User, folder); }

void AddFolderChangeListener(IFolderChangeListener* listener)
{
    UserPathState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.listenersMutex);
    s.listeners.insert(listener);
}

void RemoveFolderChangeListener(IFolderChangeListener* listener)
{
    UserPathState& s = State();
    std::lock_guard<std::recursive_mutex> lock(s.listenersMutex);
    s.listeners.erase(listener);
}

void SetInstanceLockExempt(bool exempt)
{
    UserPathState& s = State();
    std::lock_guard<std::mutex> lock(s.initMutex);
    s.exempt = exempt;
}

namespace {
std::atomic<void (*)()> g_instanceLockGapHook{nullptr};
}  // namespace

void SetInstanceLockGapHookForTest(void (*hook)()) { g_instanceLockGapHook.store(hook); }

bool AcquireInstanceLock()
{
    UserPathState& s = State();
    {
        std::lock_guard<std::mutex> lock(s.initMutex);
        if (s.exempt) {
            s.instanceIndex = 0;
            return true;
        }
        if (s.instanceIndex >= 0) {
            return true;
        }
    }
    const Path launcher = Path::Join(GetBaseFolder(), "launcher");
    if (void (*hook)() = g_instanceLockGapHook.load()) hook();
    std::lock_guard<std::mutex> lock(s.initMutex);
    // Another thread may have settled it while the lock was let go.
    if (s.exempt) {
        s.instanceIndex = 0;
        return true;
    }
    if (s.instanceIndex >= 0) {
        return true;
    }
    CreateDirectories(launcher);
    const Path lockPath = Path::Join(launcher, "instance.lock");
    s.lockFile = File(lockPath, O_RDWR);
    if (!s.lockFile.IsOpen()) {
        s.lockFile = File(lockPath, O_RDWR | O_CREAT | O_TRUNC);
        if (!s.lockFile.IsOpen()) {
            return false;
        }
    }
    for (int slot = 0; slot < kInstanceSlots; ++slot) {
        if (s.lockFile.TryLock(slot)) {
            s.instanceIndex = slot;
            return true;
        }
    }
    return false;
}

int32_t GetInstanceIndex()
{
    UserPathState& s = State();
    {
        std::lock_guard<std::mutex> lock(s.initMutex);
        if (s.instanceIndex >= 0) {
            return s.instanceIndex;
        }
    }
    AcquireInstanceLock();
    std::lock_guard<std::mutex> lock(s.initMutex);
    return s.instanceIndex;
}

}  // namespace mrv
