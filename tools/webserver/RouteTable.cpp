// Route table of the loopback web service.
#include "RouteTable.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace mrv::web {

namespace fs = std::filesystem;

bool ReadWholeFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

namespace {

// True when path lies inside folder after resolving "..", links and the rest.
bool IsInside(const fs::path& folder, const fs::path& path) {
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(folder, ec);
    const fs::path full = fs::weakly_canonical(path, ec);
    if (ec) {
        return false;
    }
    auto b = base.begin();
    auto f = full.begin();
    for (; b != base.end(); ++b, ++f) {
        if (f == full.end() || *b != *f) {
            return false;
        }
    }
    return true;
}

}  // namespace

void RouteTable::Add(const std::string& method, const std::string& path, Handler handler) {
    m_routes.push_back(Route{method, path, std::move(handler)});
}

void RouteTable::AddFixed(const std::string& method, const std::string& path, const Reply& reply) {
    Add(method, path, [reply](const Request&) { return reply; });
}

std::string RouteTable::ContentTypeFor(const std::string& path) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".png", "image/png"},       {".txt", "text/plain"},        {".html", "text/html"},
        {".json", "application/json"}, {".bin", "application/octet-stream"}, {".ws", "text/plain"},
        {".cfg", "text/plain"},
    };
    const std::string extension = fs::path(path).extension().string();
    for (const auto& [ext, type] : kTypes) {
        if (extension == ext) {
            return type;
        }
    }
    return "application/octet-stream";
}

bool RouteTable::LoadFile(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open route file " + path;
        return false;
    }
    const fs::path folder = fs::path(path).parent_path();
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string method;
        std::string routePath;
        int status = 0;
        if (!(fields >> method >> routePath >> status) || status < 100 || status > 999) {
            error = path + ":" + std::to_string(number) + ": expected METHOD PATH STATUS";
            return false;
        }
        Reply reply;
        reply.status = status;
        bool echo = false;
        std::string word;
        while (fields >> word) {
            if (word.rfind("body=", 0) == 0) {
                std::string rest;
                std::getline(fields, rest);
                reply.body = word.substr(5) + rest;
                break;
            }
            const size_t eq = word.find('=');
            const std::string key = word.substr(0, eq);
            const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
            if (key == "type") {
                reply.contentType = value;
            } else if (key == "location") {
                reply.headers.emplace_back("Location", value);
            } else if (key == "delay_ms") {
                char* end = nullptr;
                const long ms = std::strtol(value.c_str(), &end, 10);
                if (value.empty() || *end != '\0' || ms < 0 || ms > 600000) {
                    error = path + ":" + std::to_string(number) + ": delay_ms needs 0 to 600000";
                    return false;
                }
                reply.delayMs = int(ms);
            } else if (key == "header") {
                const size_t colon = value.find(':');
                if (colon == std::string::npos) {
                    error = path + ":" + std::to_string(number) + ": header needs Name:Value";
                    return false;
                }
                reply.headers.emplace_back(value.substr(0, colon), value.substr(colon + 1));
            } else if (key == "file") {
                const fs::path file = folder / value;
                if (!IsInside(folder, file) || !ReadWholeFile(file, reply.body)) {
                    error = path + ":" + std::to_string(number) + ": cannot read " + value;
                    return false;
                }
            } else if (key == "echo") {
                echo = true;
            } else {
                error = path + ":" + std::to_string(number) + ": unknown field " + key;
                return false;
            }
        }
        if (echo) {
            Add(method, routePath, [reply](const Request& request) {
                Reply r = reply;
                if (r.contentType.empty()) {
                    r.contentType = "text/plain";
                }
                r.body = request.method + "\n" + request.body;
                return r;
            });
        } else {
            AddFixed(method, routePath, reply);
        }
    }
    return true;
}

bool RouteTable::ServeFolder(const std::string& root, std::string& error) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        error = "not a folder: " + root;
        return false;
    }
    for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
        if (ec) {
            error = "cannot list " + root;
            return false;
        }
        std::error_code kindError;
        if (!it->is_regular_file(kindError)) {
            continue;
        }
        Reply reply;
        if (!ReadWholeFile(it->path(), reply.body)) {
            error = "cannot read " + it->path().string();
            return false;
        }
        reply.contentType = ContentTypeFor(it->path().string());
        std::error_code pathError;
        const fs::path relative = fs::relative(it->path(), root, pathError);
        if (pathError) {
            error = "cannot place " + it->path().string();
            return false;
        }
        AddFixed("GET", "/" + relative.generic_string(), reply);
    }
    return true;
}

Reply RouteTable::Dispatch(const Request& request) const {
    for (const Route& route : m_routes) {
        if ((route.method == "*" || route.method == request.method) && route.path == request.path) {
            return route.handler(request);
        }
    }
    Reply missing;
    missing.status = 404;
    missing.contentType = "text/plain";
    missing.body = "no route for " + request.path + "\n";
    return missing;
}

}  // namespace mrv::web
