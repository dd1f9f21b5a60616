// Machine description on Linux: cpuid for the processor, sched_getaffinity and sysconf for
// counts, /proc for cores and memory, uname for the release.
#include "core/system/SystemInfo.h"

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define MRV_HAVE_CPUID 1
#endif

namespace mrv {

std::unique_ptr<SystemInfo> g_systemInfo;

namespace {

#if defined(MRV_HAVE_CPUID)
void QueryCpuid(SystemQueries& q) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return;
  char vendor[13] = {};
  std::memcpy(vendor, &b, 4);
  std::memcpy(vendor + 4, &d, 4);
  std::memcpy(vendor + 8, &c, 4);
  q.vendor = vendor;
  if (a >= 1 && __get_cpuid(1, &a, &b, &c, &d)) {
    q.signature = a;
    q.featureBits = (uint64_t{c} << 32) | d;
  }
  unsigned maxExt = __get_cpuid_max(0x80000000u, nullptr);
  if (maxExt >= 0x80000001u && __get_cpuid(0x80000001u, &a, &b, &c, &d))
    q.extFeatureBits = (uint64_t{c} << 32) | d;
  if (maxExt >= 0x80000004u) {
    char brand[49] = {};
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
      __get_cpuid(0x80000002u + leaf, &a, &b, &c, &d);
      std::memcpy(brand + 16 * leaf, &a, 4);
      std::memcpy(brand + 16 * leaf + 4, &b, 4);
      std::memcpy(brand + 16 * leaf + 8, &c, 4);
      std::memcpy(brand + 16 * leaf + 12, &d, 4);
    }
    q.brand = brand;
  }
}
#endif

// Value after the colon of a "key<tabs>: value" line of /proc/cpuinfo when the key matches.
bool CpuInfoValue(const std::string& line, const char* key, std::string& value) {
  const size_t keyLength = std::strlen(key);
  if (line.compare(0, keyLength, key) != 0) return false;
  const size_t colon = line.find(':', keyLength);
  if (colon == std::string::npos) return false;
  for (size_t i = keyLength; i < colon; ++i)
    if (line[i] != ' ' && line[i] != '\t') return false;
  value = TrimSpacesAndTabs(line.substr(colon + 1));
  return true;
}

void QueryCpuInfo(SystemQueries& q) {
  std::ifstream in("/proc/cpuinfo");
  if (!in) return;
  std::set<std::pair<std::string, std::string>> cores;
  std::string line, value, physicalId, modelName, vendorId;
  while (std::getline(in, line)) {
    if (CpuInfoValue(line, "physical id", value))
      physicalId = value;
    else if (CpuInfoValue(line, "core id", value))
      cores.emplace(physicalId, value);
    else if (modelName.empty() && CpuInfoValue(line, "model name", value))
      modelName = value;
    else if (vendorId.empty() && CpuInfoValue(line, "vendor_id", value))
      vendorId = value;
  }
  if (!cores.empty()) q.physicalCpus = static_cast<uint32_t>(cores.size());
  if (q.brand.empty()) q.brand = modelName;
  if (q.vendor.empty()) q.vendor = vendorId;
}

uint32_t QueryLogicalCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<uint32_t>(n);
  }
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<uint32_t>(n) : 1;
}

uint64_t QueryMemoryBytes() {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    unsigned long long kb = 0;
    if (std::sscanf(line.c_str(), "MemTotal: %llu kB", &kb) == 1) return kb * 1024ull;
  }
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
}

}  // namespace

std::string TrimSpacesAndTabs(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  const size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

void ParseOsRelease(const char* text, int32_t& major, int32_t& minor) {
  int values[3] = {0, 0, 0};
  if (text) std::sscanf(text, "%d.%d.%d", &values[0], &values[1], &values[2]);
  major = values[0];
  minor = values[1];
}

SystemQueries SystemQueries::FromMachine() {
  SystemQueries q;
#if defined(MRV_HAVE_CPUID)
  QueryCpuid(q);
#endif
  q.logicalCpus = QueryLogicalCpus();
  QueryCpuInfo(q);
  q.memoryBytes = QueryMemoryBytes();
  struct utsname name;
  if (uname(&name) == 0) q.osRelease = name.release;
  return q;
}

void SystemInfo::Fill(const SystemQueries& q) {
  *this = SystemInfo{};
  cpuSignature = q.signature;
  cpuFeatureBitsHigh = static_cast<uint32_t>(q.featureBits >> 32);
  cpuFeatureBitsLow = static_cast<uint32_t>(q.featureBits);
  cpuExtFeatureBits = static_cast<uint32_t>(q.extFeatureBits);
  cpuBrandName = TrimSpacesAndTabs(q.brand);
  cpuVendorName = q.translated ? "M1" : TrimSpacesAndTabs(q.vendor);
  physicalProcessors = q.physicalCpus;
  logicalProcessors = q.logicalCpus;
  physicalMemoryMb = static_cast<uint32_t>(q.memoryBytes >> 20);
  platform = "VYN-OSX";
  ParseOsRelease(q.osRelease.c_str(), osMajor, osMinor);
  osType = 2;
  osRevision = q.osRevision;
  collected = true;
  osVersionCode = osMajor >= 8 && osMajor <= 15 ? osMajor + 12 : 0;
}

void SystemInfo::Collect(SystemInfo* record) {
  if (g_systemInfo.get() != record) g_systemInfo.reset(record);
  if (record) record->Fill(SystemQueries::FromMachine());
}

uint32_t SystemInfo::GetDateYear() const {
  std::tm tm{};
  if (!localtime_r(&date, &tm)) return 0;
  return static_cast<uint32_t>(tm.tm_year + 1900);
}

}  // namespace mrv
