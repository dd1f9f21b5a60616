// Default options of the sanitizer runtimes, linked into every executable of a sanitizer build.
// The *_OPTIONS environment variables still override them. A report makes the process fail:
// ASan and UBSan end it at once, TSan ends it with status 66 after the run.

#define MRV_SANITIZER_OPTIONS extern "C" __attribute__((visibility("default"), used)) const char*

#if defined(__SANITIZE_ADDRESS__)
// The leak check's thread tracer follows the dynamic TLS blocks it saw handed out, and with the GL
// driver loaded it meets a block range that is not one (the tracer crashes at exit). Those blocks
// belong to libraries loaded at run time; this tree's own thread-locals are static TLS, which the
// check still scans.
MRV_SANITIZER_OPTIONS __asan_default_options()
{
    return "detect_leaks=1:check_initialization_order=1:intercept_tls_get_addr=0";
}
MRV_SANITIZER_OPTIONS __lsan_default_options() { return "suppressions=" MRV_LSAN_SUPPRESSIONS ":print_suppressions=0"; }
#endif

#if defined(__SANITIZE_THREAD__)
MRV_SANITIZER_OPTIONS __tsan_default_options()
{
    return "suppressions=" MRV_TSAN_SUPPRESSIONS ":second_deadlock_stack=1:print_suppressions=0";
}
#endif

#if defined(MRV_SANITIZE_UNDEFINED)
MRV_SANITIZER_OPTIONS __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The GL driver (Mesa's DRI driver and its GLX/EGL front ends) is unloaded when SDL lets go of
// GL, before the leak check and before TSan prints reports at exit: the frames in it would be
// "<unknown module>", which no suppression can name. Their handles are kept loaded instead.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace {
bool IsGLDriver(const char* path)
{
    static const char* const kParts[] = {"/dri/", "libGLX_mesa", "libEGL_mesa", "libgallium", "libglapi", "libLLVM"};
    for (const char* part : kParts) {
        if (path != nullptr && std::strstr(path, part) != nullptr) {
            return true;
        }
    }
    return false;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int dlclose(void* handle)
{
    using Close = int (*)(void*);
    static Close next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && IsGLDriver(map->l_name)) {
        // Promoted to "never unloaded"; the caller's reference still goes.
        dlopen(map->l_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    }
    return next(handle);
}
#endif
