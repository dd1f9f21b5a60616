// System information: the live record against nproc, /proc/meminfo, uname -r and
// /proc/cpuinfo, and the conversion of query answers into the record.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "core/system/SystemInfo.h"

namespace mrv {
namespace {

// Returns what the command printed, without trailing newlines and spaces. A failed popen gives an
// empty string and the exit status is ignored. Lines longer than the buffer, such as the CPU
// flags, are joined from several reads.
std::string RunCommand(const char* command) {
  std::string out;
  FILE* p = popen(command, "r");
  if (!p) return out;
  char buf[256];
  while (std::fgets(buf, sizeof(buf), p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// stoull skips leading blanks, which the awk commands splitting at a colon leave in place, and
// throws when there is no number, so a command without output fails the test instead of counting
// as 0.
unsigned long long RunNumber(const char* command) { return std::stoull(RunCommand(command)); }

TEST(SystemInfoLive, AgreesWithSystemTools) {
  SystemInfo::Collect(new SystemInfo);
  ASSERT_NE(g_systemInfo, nullptr);
  const SystemInfo& info = *g_systemInfo;
  EXPECT_TRUE(info.collected);
  EXPECT_EQ(info.logicalProcessors, RunNumber("nproc"));
  // MemTotal is in kB, and the shift turns it into whole MB, rounding down: 16384000 gives 16000.
  EXPECT_EQ(info.physicalMemoryMb, RunNumber("awk '/^MemTotal:/ {print $2}' /proc/meminfo") >> 10);
  int major = -1, minor = -1;
  // Only the first two numbers are needed: 6.1.0-18-amd64 gives 6 and 1. Without both, the
  // comparisons below would run against -1.
  ASSERT_EQ(std::sscanf(RunCommand("uname -r").c_str(), "%d.%d", &major, &minor), 2);
  EXPECT_EQ(info.osMajor, major);
  EXPECT_EQ(info.osMinor, minor);
  EXPECT_EQ(info.osType, 2);
  EXPECT_EQ(info.platform, "VYN-OSX");
  EXPECT_GE(info.physicalProcessors, 1u);
  EXPECT_LE(info.physicalProcessors, RunNumber("grep -c '^processor' /proc/cpuinfo"));
  EXPECT_FALSE(info.hasWindow);
  EXPECT_EQ(info.date, 0);
}

#if defined(__x86_64__)
TEST(SystemInfoLive, ProcessorMatchesCpuinfo) {
  // Filling a local record leaves g_systemInfo as it was.
  SystemInfo info;
  info.Fill(SystemQueries::FromMachine());
  const std::string modelName = RunCommand("grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^[ \\t]*//;s/[ \\t]*$//'");
  EXPECT_EQ(info.cpuBrandName, modelName);
  EXPECT_EQ(info.cpuVendorName, RunCommand("grep -m1 '^vendor_id' /proc/cpuinfo | awk '{print $3}'"));

  // The signature packs stepping, model and family as the kernel reports them.
  const uint32_t sig = info.cpuSignature;
  // The extended family counts only when the base family is 15, the extended model only for base
  // families 6 and 15. For 0x906EA the base family is 6, the base model 14 and the extended model
  // 9, giving family 6 and model 14 + 9 * 16 = 158.
  const uint32_t baseFamily = (sig >> 8) & 0xF, baseModel = (sig >> 4) & 0xF;
  const uint32_t family = baseFamily == 15 ? baseFamily + ((sig >> 20) & 0xFF) : baseFamily;
  const uint32_t model = (baseFamily == 6 || baseFamily == 15) ? baseModel + (((sig >> 16) & 0xF) << 4) : baseModel;
  EXPECT_EQ(family, RunNumber("grep -m1 '^cpu family' /proc/cpuinfo | awk -F: '{print $2}'"));
  EXPECT_EQ(model, RunNumber("grep -m1 '^model[[:space:]]*:' /proc/cpuinfo | awk -F: '{print $2}'"));

  // Feature words: sse2 is EDX bit 26 (lower word), sse3 ECX bit 0 (upper word), lm is the
  // extended EDX bit 29.
  const std::string flags = " " + RunCommand("grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2-") + " ";
  EXPECT_EQ((info.cpuFeatureBitsLow >> 26) & 1, flags.find(" sse2 ") != std::string::npos ? 1u : 0u);
  // The kernel lists sse3 under the name pni.
  EXPECT_EQ(info.cpuFeatureBitsHigh & 1, flags.find(" pni ") != std::string::npos ? 1u : 0u);
  EXPECT_EQ((info.cpuExtFeatureBits >> 29) & 1, flags.find(" lm ") != std::string::npos ? 1u : 0u);
}
#endif

TEST(SystemInfoLive, SecondCollectionReplacesTheRecord) {
  SystemInfo::Collect(new SystemInfo);
  SystemInfo* first = g_systemInfo.get();
  // Marks the old record so that the new one can be told apart by content. Addresses would prove
  // nothing, since a freed one can be reused, and first must not be used after the next Collect.
  first->hasWindow = true;
  SystemInfo::Collect(new SystemInfo);
  EXPECT_NE(g_systemInfo.get(), nullptr);
  EXPECT_FALSE(g_systemInfo->hasWindow);
  // Collecting into the current record refills it in place.
  SystemInfo* current = g_systemInfo.get();
  current->hasWindow = true;
  // Handing over the pointer that the global already holds must not free the record, which is read
  // again right after.
  SystemInfo::Collect(current);
  EXPECT_EQ(g_systemInfo.get(), current);
  EXPECT_TRUE(g_systemInfo->collected);
}

TEST(SystemInfoFill, QueryAnswersBecomeFields) {
  struct Case {
    const char* name;
    const char* release;
    // In these rows code is major + 12 for 8, 12 and 15, and 0 for 7, 16 and 19, so both ends of
    // the range are covered. Text that does not start with a number gives 0 for all three.
    int32_t major, minor, code;
  } releases[] = {
      {"19.6.0", "19.6.0", 19, 6, 0},   {"12.6.0", "12.6.0", 12, 6, 24}, {"8.0.0", "8.0.0", 8, 0, 20},
      {"15.1", "15.1", 15, 1, 27},      {"16.0.0", "16.0.0", 16, 0, 0},  {"7.9.1", "7.9.1", 7, 9, 0},
      {"not numeric", "abc", 0, 0, 0},  {"linux", "6.1.0-18-amd64", 6, 1, 0}, {"empty", "", 0, 0, 0},
  };
  for (const Case& c : releases) {
    SystemQueries q;
    q.osRelease = c.release;
    SystemInfo info;
    info.Fill(q);
    EXPECT_EQ(info.osMajor, c.major) << c.name;
    EXPECT_EQ(info.osMinor, c.minor) << c.name;
    EXPECT_EQ(info.osVersionCode, c.code) << c.name;
  }

  SystemQueries q;
  // Blanks are trimmed at the ends only; those inside the name stay.
  q.brand = "  Some CPU @ 3.0GHz\t";
  q.vendor = "\tGenuineIntel ";
  // This is 16 * 2^30 bytes, hence the 16384 MB expected below.
  q.memoryBytes = 17179869184ull;
  q.physicalCpus = 4;
  q.logicalCpus = 8;
  q.signature = 0x906EA;
  // The upper 32 bits go to cpuFeatureBitsHigh and the lower to cpuFeatureBitsLow. Of the extended
  // word below, cpuExtFeatureBits keeps just the lower half.
  q.featureBits = 0x7FFAFBBF'BFEBFBFFull;
  q.extFeatureBits = 0x00000121'2C100800ull;
  SystemInfo info;
  info.hasWindow = true;
  info.Fill(q);
  EXPECT_EQ(info.cpuBrandName, "Some CPU @ 3.0GHz");
  EXPECT_EQ(info.cpuVendorName, "GenuineIntel");
  EXPECT_EQ(info.physicalMemoryMb, 16384u);
  EXPECT_EQ(info.physicalProcessors, 4u);
  EXPECT_EQ(info.logicalProcessors, 8u);
  EXPECT_EQ(info.cpuSignature, 0x906EAu);
  EXPECT_EQ(info.cpuFeatureBitsHigh, 0x7FFAFBBFu);
  EXPECT_EQ(info.cpuFeatureBitsLow, 0xBFEBFBFFu);
  EXPECT_EQ(info.cpuExtFeatureBits, 0x2C100800u);
  EXPECT_FALSE(info.hasWindow);  // every field starts over
  EXPECT_TRUE(info.extraName.empty());
  EXPECT_EQ(info.videoMemoryFallbackMb, 0u);

  // The translated flag overrides the vendor answer, which is still set in q.
  q.translated = true;
  info.Fill(q);
  EXPECT_EQ(info.cpuVendorName, "M1");
  // Nothing but blanks, so trimming finds no character to stop at and must end with an empty name.
  q.brand = " \t \t";
  info.Fill(q);
  EXPECT_EQ(info.cpuBrandName, "");

  // Failed queries leave the start values.
  info.Fill(SystemQueries{});
  EXPECT_EQ(info.physicalProcessors, 1u);
  EXPECT_EQ(info.logicalProcessors, 1u);
  EXPECT_EQ(info.physicalMemoryMb, 0u);
  EXPECT_TRUE(info.collected);
}

TEST(SystemInfoFill, DateYear) {
  // The year at time 0 depends on the zone: west of UTC, local time is still in 1969. tzset
  // applies the change, which stays in force for the rest of the process.
  setenv("TZ", "UTC", 1);
  tzset();
  SystemInfo info;
  info.date = 1635337368;  // 27 October 2021
  EXPECT_EQ(info.GetDateYear(), 2021u);
  info.date = 0;
  EXPECT_EQ(info.GetDateYear(), 1970u);
  MachineInfo& sameRecord = info;  // one record under both names
  EXPECT_EQ(sameRecord.GetDateYear(), 1970u);
}

}  // namespace
}  // namespace mrv
