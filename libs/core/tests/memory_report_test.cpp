// The memory report: smaps regions sorted into their kinds, the report of the running process
// against the kernel's own total, and the one-line form.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/system/MemoryReport.h"
#include "heap/MemoryOwners.h"

namespace mrv {
namespace {

constexpr uint64_t kKiB = 1024;

// Six regions in the kernel's smaps form, one of each kind, with hand-chosen sizes.
const char kSmaps[] =
    "55d0c0000000-55d0c0400000 r-xp 00000000 fe:01 123 /usr/bin/client-under-test\n"
    "Size:               4096 kB\n"
    "Rss:                1000 kB\n"
    "VmFlags: rd ex mr mw me dw\n"
    "7f0000000000-7f0000100000 r-xp 00000000 fe:01 456 /usr/lib/x86_64-linux-gnu/libLLVM-15.so.1\n"
    "Rss:                 300 kB\n"
    "7f0000200000-7f0000300000 r--p 00000000 fe:01 457 /usr/lib/x86_64-linux-gnu/dri/swrast_dri.so\n"
    "Rss:                  20 kB\n"
    "7f0000400000-7f0000500000 r-xp 00000000 00:00 0 \n"
    "Rss:                  64 kB\n"
    "55d0c1000000-55d0c2000000 rw-p 00000000 00:00 0                          [heap]\n"
    "Rss:                5000 kB\n"
    "7f0000600000-7f0000700000 rw-p 00000000 00:00 0\n"
    "Rss:                 700 kB\n"
    "Anonymous:           700 kB\n";

TEST(MemoryReport, SmapsRegionsFallIntoTheirKinds) {
  MemoryReport report;
  report.AddSmaps(kSmaps);
  EXPECT_EQ(report.driverFiles, (300 + 20) * kKiB);
  EXPECT_EQ(report.otherFiles, 1000 * kKiB);
  EXPECT_EQ(report.generatedCode, 64 * kKiB);
  EXPECT_EQ(report.anonymous, (5000 + 700) * kKiB);
}

TEST(MemoryReport, TheRunningProcessAddsUpToTheKernelsTotal) {
  uint64_t n = uint64_t(3) << 20;
  ASSERT_TRUE(MemoryOwners::Register("report test owner", [](void* c) {
    const uint64_t v = *static_cast<uint64_t*>(c);
    return MemoryFigures{v, v / 3, v / 2};
  }, &n));
  const MemoryReport report = MemoryReport::Collect();
  MemoryOwners::Unregister("report test owner", &n);
  ASSERT_GT(report.resident, 0u);
  EXPECT_EQ(report.residentAnonymous + report.residentFiles + report.residentShared, report.resident);
  // The regions are read a moment after the totals: they agree within a few pages of growth.
  const uint64_t regions = report.driverFiles + report.generatedCode + report.otherFiles + report.anonymous;
  EXPECT_LT(regions > report.resident ? regions - report.resident : report.resident - regions, uint64_t(4) << 20);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // A sanitizer's allocator replaces the C heap and answers its statistics with zeros.
  EXPECT_GT(report.heapInUse, 0u);
#endif
  bool found = false;
  for (const MemoryOwners::Entry& e : report.owners) {
    if (std::string(e.name) == "report test owner") {
      found = true;
      EXPECT_EQ(e.figures.reserved, n);
      EXPECT_EQ(e.figures.used, n / 3);
      EXPECT_EQ(e.figures.resident, n / 2);
    }
  }
  EXPECT_TRUE(found);
}

TEST(MemoryReport, OneLineInMiBWithEveryOwner) {
  MemoryReport report;
  report.resident = 300 * kKiB * kKiB;
  report.residentAnonymous = 250 * kKiB * kKiB;
  report.residentFiles = 49 * kKiB * kKiB + 512 * kKiB;
  report.residentShared = 512 * kKiB;
  report.AddSmaps(kSmaps);
  report.heapInUse = 100 * kKiB * kKiB;
  report.heapFree = 3 * kKiB * kKiB / 2;
  report.owners.push_back({"GL textures", MemoryFigures{64 * kKiB * kKiB, 64 * kKiB * kKiB, 64 * kKiB * kKiB}});
  report.owners.push_back({"pools", MemoryFigures{30 * kKiB * kKiB, kKiB * kKiB / 10, 2 * kKiB * kKiB}});
  EXPECT_EQ(report.Format(),
            "memory (MiB): resident 300.0 (anonymous 250.0, files 49.5, shared 0.5); regions: GL driver files 0.3, "
            "generated code 0.1, other files 1.0, anonymous 5.6; C heap: in use 100.0, free 1.5; owners "
            "(reserved/used/resident): GL textures 64.0/64.0/64.0, pools 30.0/0.1/2.0");
}

}  // namespace
}  // namespace mrv
