// Default options of the sanitizer runtimes, linked into every executable of a sanitizer build.
// The *_OPTIONS environment variables still override them. A report makes the process fail:
// ASan and UBSan end it at once, TSan ends it with status 66 after the run.

#define MRV_SANITIZER_OPTIONS extern "C" __attribute__((visibility("default"), used)) const char*

#if defined(__SANITIZE_ADDRESS__)
MRV_SANITIZER_OPTIONS __asan_default_options() { return "detect_leaks=1:check_initialization_order=1"; }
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
