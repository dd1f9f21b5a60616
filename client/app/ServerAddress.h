// One server's address: node id, kind, host and its two ports, with the port the login
// connections use; and the four addresses made from the launch parameters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace mrv {

class LaunchParameters;

struct ServerAddress {
    enum Kind : int32_t { kWorld = 0, kLobby = 1, kContent = 2 };

    ServerAddress(const LaunchParameters& parameters, int32_t node, int32_t addressKind, std::string hostName,
                  uint16_t plainPort, uint16_t secure)
        : launchParameters(&parameters), nodeId(node), kind(addressKind), host(std::move(hostName)),
          port(plainPort), securePort(secure) {}

    // "host:port" with the plain port (selector 0) or the secure port (1).
    std::string FormatHostPort(int selector) const;
    // "scheme" "host" ":" "port": https and the secure port when the launch URL is secure,
    // else http and port 80 in environment 0, node + 12000 for a lobby, node + 7000 otherwise.
    std::string BuildUrl() const;
    // Flips the port the logins use between the first (0) and the second (1).
    void TogglePort() { portSelector = portSelector == 0 ? 1 : 0; }
    uint16_t GetPort() const { return portSelector == 0 ? port : securePort; }

    const LaunchParameters* launchParameters;
    int32_t nodeId;
    int32_t kind;
    std::string host;
    uint16_t port;
    uint16_t securePort;
    uint8_t portSelector = 1;
};

using ServerAddressPtr = std::shared_ptr<ServerAddress>;

// The host name of a URL: after "scheme://", up to a port, path, query or fragment; an IPv6
// literal loses its brackets.
std::string UrlHost(const std::string& url);

// The world at the launch host, the lobby and the two content servers, as the launch
// parameters name them. In the local environment (4) an empty lobby or content host is the
// launch host.
struct LaunchAddresses {
    ServerAddressPtr world;
    ServerAddressPtr lobby;
    ServerAddressPtr content;
    ServerAddressPtr contentHttp;

    static LaunchAddresses FromParameters(const LaunchParameters& parameters);
};

}  // namespace mrv
