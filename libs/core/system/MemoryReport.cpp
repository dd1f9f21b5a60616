// Collecting and formatting the memory report.
#include "core/system/MemoryReport.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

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
  // Each group: its opening text, then "name size" pairs joined by ", ", then its closing text.
  struct Group {
    const char* open;
    std::vector<std::pair<const char*, uint64_t>> sizes;
    const char* close;
  };
  const Group groups[] = {
      {"memory (MiB): resident ", {{"", resident}}, " ("},
      {"", {{"anonymous ", residentAnonymous}, {"files ", residentFiles}, {"shared ", residentShared}}, "); "},
      {"regions: ",
       {{"GL driver files ", driverFiles}, {"generated code ", generatedCode}, {"other files ", otherFiles},
        {"anonymous ", anonymous}},
       "; "},
      {"C heap: ", {{"in use ", heapInUse}, {"free ", heapFree}}, "; "},
  };
  std::string out;
  for (const Group& group : groups) {
    out += group.open;
    for (size_t i = 0; i < group.sizes.size(); ++i) {
      out += i == 0 ? "" : ", ";
      out += group.sizes[i].first;
      AppendMiB(out, group.sizes[i].second);
    }
    out += group.close;
  }
  out += "owners (reserved/used/resident):";
  for (size_t i = 0; i < owners.size(); ++i) {
    out += i == 0 ? " " : ", ";
    out += owners[i].name;
    const uint64_t sizes[] = {owners[i].figures.reserved, owners[i].figures.used, owners[i].figures.resident};
    for (size_t k = 0; k < 3; ++k) {
      out += k == 0 ? ' ' : '/';
      AppendMiB(out, sizes[k]);
    }
  }
  return out;
}

}  // namespace mrv
