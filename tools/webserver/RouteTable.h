// The loopback web service's routes: each maps a method and an exact path to a handler that
// builds the reply. Fixed replies come from a route file or a folder; services add handlers.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace mrv::web {

struct Request {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> query;
    std::multimap<std::string, std::string> headers;
    std::string body;
};

struct Reply {
    int status = 200;
    std::string contentType;  // empty: no Content-Type header
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    int delayMs = 0;  // wait before answering, for clients' time-out paths
};

using Handler = std::function<Reply(const Request&)>;

// The whole file as bytes; false when it cannot be opened.
bool ReadWholeFile(const std::string& path, std::string& out);

class RouteTable {
public:
    // method "*" matches every method.
    void Add(const std::string& method, const std::string& path, Handler handler);
    void AddFixed(const std::string& method, const std::string& path, const Reply& reply);

    // Lines: METHOD PATH STATUS [type=T] [location=URL] [delay_ms=N] [header=Name:Value]
    //        [file=PATH] [echo] [body=rest of the line]. '#' starts a comment line.
    // file= paths are relative to the route file's folder and must stay inside it.
    bool LoadFile(const std::string& path, std::string& error);
    // Every regular file below root is served by GET at "/" + its relative path.
    bool ServeFolder(const std::string& root, std::string& error);

    // 404 with a short text body when nothing matches.
    Reply Dispatch(const Request& request) const;
    size_t Size() const { return m_routes.size(); }

    static std::string ContentTypeFor(const std::string& path);

private:
    struct Route {
        std::string method;
        std::string path;
        Handler handler;
    };
    std::vector<Route> m_routes;
};

}  // namespace mrv::web
