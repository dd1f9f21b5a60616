// Collecting and formatting the memory report.
#include "core/system/MemoryReport.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace mrv {

namespace {

bool IsDriverFile(const std::string& path) {
  static const char* const kParts[] = {"/dri/", "libLLVM", "libgallium", "libGLX_mesa", "libglapi", "libEGL_mesa",
                                       "libGLdispatch", "libGLX.so", "libGL.so", "libOpenGL", "libEGL.so"};
  for (const char* part : kParts) {
    if (path.find(part) != std::string::npos) {
      return true;
    }
  }
  return false;
}

uint64_t StatusBytes(const std::string& status, const char* key) {
  const std::string prefix = std::string("\n") + key + ":";
  const size_t at = ("\n" + status).find(prefix);
  if (at == std::string::npos) {
    return 0;
  }
  return std::strtoull(status.c_str() + at + prefix.size() - 1, nullptr, 10) * 1024;
}

std::string ReadFile(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void AppendMiB(std::string& out, uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
  out += text;
}

}  // namespace

void MemoryReport::AddRegion(const std::string& path, const std::string& permissions, uint64_t rss) {
  const bool anonymousRegion = path.empty() || path[0] == '[';
  if (!anonymousRegion && IsDriverFile(path)) {
    driverFiles += rss;
  } else if (!anonymousRegion) {
    otherFiles += rss;
  } else if (permissions.size() > 2 && permissions[2] == 'x') {
    generatedCode += rss;
  } else {
    anonymous += rss;
  }
}

void MemoryReport::AddSmaps(const std::string& text) {
  std::istringstream lines(text);
  std::string path;
  std::string permissions;
  bool inRegion = false;
  for (std::string line; std::getline(lines, line);) {
    // A region's header: "start-end perms offset dev inode [path]"; its fields follow as
    // "Name:   value kB".
    const size_t colon = line.find(':');
    const size_t dash = line.find('-');
    if (dash != std::string::npos && (colon == std::string::npos || dash < colon) && line.find(' ') > dash) {
      std::istringstream header(line);
      std::string range, offset, device, inode;
      header >> range >> permissions >> offset >> device >> inode;
      path.clear();
      std::getline(header >> std::ws, path);
      inRegion = true;
    } else if (inRegion && line.compare(0, 4, "Rss:") == 0) {
      AddRegion(path, permissions, std::strtoull(line.c_str() + 4, nullptr, 10) * 1024);
    }
  }
}

MemoryReport MemoryReport::Collect() {
  MemoryReport report;
  const std::string status = ReadFile("/proc/self/status");
  report.resident = StatusBytes(status, "VmRSS");
  report.residentAnonymous = StatusBytes(status, "RssAnon");
  report.residentFiles = StatusBytes(status, "RssFile");
  report.residentShared = StatusBytes(status, "RssShmem");
  report.AddSmaps(ReadFile("/proc/self/smaps"));
  const struct mallinfo2 heap = ::mallinfo2();
  report.heapInUse = heap.uordblks + heap.hblkhd;
  report.heapFree = heap.fordblks;
  MemoryOwners::Entry entries[MemoryOwners::kMaxOwners];
  const size_t count = MemoryOwners::Collect(entries, MemoryOwners::kMaxOwners);
  report.owners.assign(entries, entries + count);
  return report;
}

std::string MemoryReport::Format() const {
  std::string out = "memory (MiB): resident ";
  AppendMiB(out, resident);
  out += " (anonymous ";
  AppendMiB(out, residentAnonymous);
  out += ", files ";
  AppendMiB(out, residentFiles);
  out += ", shared ";
  AppendMiB(out, residentShared);
  out += "); regions: GL driver files ";
  AppendMiB(out, driverFiles);
  out += ", generated code ";
  AppendMiB(out, generatedCode);
  out += ", other files ";
  AppendMiB(out, otherFiles);
  out += ", anonymous ";
  AppendMiB(out, anonymous);
  out += "; C heap: in use ";
  AppendMiB(out, heapInUse);
  out += ", free ";
  AppendMiB(out, heapFree);
  out += "; owners (reserved/used/resident):";
  for (size_t i = 0; i < owners.size(); ++i) {
    out += i == 0 ? " " : ", ";
    out += owners[i].name;
    out += ' ';
    AppendMiB(out, owners[i].figures.reserved);
    out += '/';
    AppendMiB(out, owners[i].figures.used);
    out += '/';
    AppendMiB(out, owners[i].figures.resident);
  }
  return out;
}

}  // namespace mrv
