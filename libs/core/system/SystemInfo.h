// The process's record of the machine it runs on: processor names, counts, signature and
// feature words, memory, platform string and operating-system release. Collected once when the
// graphics application is built; read-only afterwards except for the has-window flag.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace mrv {

// Raw answers of the machine queries, before they become a SystemInfo. Each starts at the
// value a failed query leaves.
struct SystemQueries {
  std::string brand;             // CPU brand string
  std::string vendor;            // CPU vendor string
  bool translated = false;       // running under binary translation
  uint32_t physicalCpus = 1;
  uint32_t logicalCpus = 1;
  uint64_t memoryBytes = 0;
  uint32_t signature = 0;        // processor signature (family, model, stepping)
  uint64_t featureBits = 0;      // upper word ECX, lower word EDX of the basic feature leaf
  uint64_t extFeatureBits = 0;   // upper word ECX, lower word EDX of the extended feature leaf
  std::string osRelease;         // e.g. "6.1.0-18-amd64"
  int32_t osRevision = 0;

  // Asks the running machine: cpuid, sched_getaffinity/sysconf, /proc/cpuinfo, /proc/meminfo
  // and uname.
  static SystemQueries FromMachine();
};

class SystemInfo {
 public:
  // Makes the record the process's record (deleting an earlier one) and fills it from the
  // running machine.
  static void Collect(SystemInfo* record);
  // Fills the record from given query answers.
  void Fill(const SystemQueries& queries);

  // Local year of the date field, 0 when it cannot be converted.
  uint32_t GetDateYear() const;

  std::string cpuBrandName;
  std::string cpuVendorName;
  uint32_t physicalProcessors = 1;
  uint32_t logicalProcessors = 1;
  uint32_t physicalMemoryMb = 0;
  uint32_t cpuFeatureBitsHigh = 0;
  uint32_t cpuFeatureBitsLow = 0;
  uint32_t cpuExtFeatureBits = 0;
  uint32_t cpuSignature = 0;
  std::string platform;
  std::string extraName;
  int32_t osType = 0;
  int32_t osMajor = 0;
  int32_t osMinor = 0;
  int32_t osVersionCode = 0;
  int32_t osRevision = 0;
  bool collected = false;
  time_t date = 0;
  std::string furtherName1;
  std::string furtherName2;
  uint32_t videoMemoryFallbackMb = 0;
  bool spareFlag = false;
  int32_t displayDensity = 0;
  float displayWidth = 0.0f;
  float displayHeight = 0.0f;
  bool hasWindow = false;
};

// Other subsystems know the same record as MachineInfo.
using MachineInfo = SystemInfo;

// The process's record; null until the first collection.
extern std::unique_ptr<SystemInfo> g_systemInfo;

// Leading and trailing spaces and tabs removed.
std::string TrimSpacesAndTabs(const std::string& text);
// The first two numbers of a "%d.%d.%d" release text (0 where missing).
void ParseOsRelease(const char* text, int32_t& major, int32_t& minor);

}  // namespace mrv
