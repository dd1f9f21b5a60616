// The server's log file: one line per event, flushed as it is written, safe from any thread.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace mrv::contentserver {

class ServerLog {
public:
    ~ServerLog();
    bool Open(const std::string& path);
    void Line(const std::string& text);

private:
    std::mutex m_mutex;
    std::FILE* m_file = nullptr;
};

}  // namespace mrv::contentserver
