// Helpers shared by the tests of the system heap and of the heaps above it: skipping what
// sanitizers make meaningless, and capping the address space of a death-test child.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

// Sanitizers bring their own heap and shadow mappings: heap statistics and address-space caps
// mean nothing under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_SANITIZER() GTEST_SKIP() << "sanitizer heap"
#else
#define SKIP_UNDER_SANITIZER() (void)0
#endif

namespace mrv::test {

// Caps the address space a little above what the process maps already, so that the system
// heap really fails instead of overcommitting. For forked children only: a failure ends the
// process with status 2.
inline void LimitAddressSpace() {
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) {
      pages = 0;
    }
    std::fclose(statm);
  }
  rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64u << 20);
  struct rlimit cap = {limit, limit};
  if (setrlimit(RLIMIT_AS, &cap) != 0) {
    std::fprintf(stderr, "setrlimit failed\n");
    _exit(2);
  }
}

}  // namespace mrv::test
