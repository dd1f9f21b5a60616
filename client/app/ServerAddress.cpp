// Address texts and the launch addresses.
#include "client/app/ServerAddress.h"


#include "client/app/LaunchParameters.h"

namespace mrv {

std::string ServerAddress::FormatHostPort(int selector) const {
    std::string text;
    text.reserve(200);
    text += host;
    text += ':';
    // Selector 1 picks the secure port; every other value falls back to the plain one.
    text += std::to_string(selector == 1 ? securePort : port);
    return text;
}

std::string ServerAddress::BuildUrl() const {
    const char* scheme = "http://";
    uint16_t urlPort;
    // The order decides: secure wins over the environment, and only a plain address outside Live
    // derives its port from the node. Node 3 gives 12003 for a lobby and 7003 for other kinds; the
    // port field is not used here.
    if (launchParameters->IsSecure()) {
        scheme = "https://";
        urlPort = securePort;
    } else if (launchParameters->Environment() == ServerEnvironment::Live) {
        urlPort = 80;
    } else if (kind == kLobby) {
        urlPort = uint16_t(nodeId + 12000);
    } else {
        urlPort = uint16_t(nodeId + 7000);
    }
    std::string text;
    text.reserve(200);
    text += scheme;
    text += host;
    text += ':';
    text += std::to_string(urlPort);
    return text;
}

std::string UrlHost(const std::string& url) {
    // Everything up to the first "//" goes: a scheme, or nothing before a bare "//host".
    size_t begin = url.find("//");
    begin = begin == std::string::npos ? 0 : begin + 2;
    // Credentials before an '@' in the authority are not part of the host.
    const size_t authorityEnd = url.find_first_of("/?#", begin);
    // The search runs backwards from the end of the authority, so an '@' in a path or query is
    // ignored, and the test against begin rejects one that lies before the "//".
    const size_t at = url.rfind('@', authorityEnd == std::string::npos ? url.size() : authorityEnd);
    if (at != std::string::npos && at >= begin) {
        begin = at + 1;
    }
    if (begin < url.size() && url[begin] == '[') {
        // A bracketed IPv6 host contains colons, so it must be cut at the bracket before the port
        // search: "[::1]:80" gives "::1".
        const size_t close = url.find(']', begin);
        if (close != std::string::npos) {
            return url.substr(begin + 1, close - begin - 1);
        }
    }
    const size_t end = url.find_first_of(":/?#", begin);
    return url.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

LaunchAddresses LaunchAddresses::FromParameters(const LaunchParameters& p) {
    const std::string launchHost = UrlHost(p.String(35));
    const bool local = p.Environment() == ServerEnvironment::Local;
    const auto hostOr = [&](uint32_t n) {
        const std::string& host = p.String(n);
        // Only the Local environment replaces an empty host with the launch host; elsewhere it
        // stays empty.
        return local && host.empty() ? launchHost : host;
    };
    // The cast keeps the low 16 bits, so 65616 would become 80.
    const auto port = [&](uint32_t n) { return uint16_t(p.Int(n)); };
    LaunchAddresses a;
    a.world = std::make_shared<ServerAddress>(p, p.Int(27), ServerAddress::kWorld, launchHost, port(45), port(46));
    a.lobby = std::make_shared<ServerAddress>(p, p.Int(2), ServerAddress::kLobby, hostOr(3), port(47), port(48));
    a.content = std::make_shared<ServerAddress>(p, p.Int(38), ServerAddress::kContent, hostOr(37), port(41), port(42));
    a.contentHttp =
        std::make_shared<ServerAddress>(p, p.Int(38), ServerAddress::kContent, hostOr(49), port(43), port(44));
    return a;
}

}  // namespace mrv
