// Test helper: the names of the process's live threads, as /proc shows them.
#pragma once

#include <dirent.h>

#include <fstream>
#include <string>
#include <vector>

namespace mrv::test {

inline std::vector<std::string> LiveThreadNames() {
    std::vector<std::string> names;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

}  // namespace mrv::test
