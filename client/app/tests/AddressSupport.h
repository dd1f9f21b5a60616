// Addresses the loopback servers answer with.
#pragma once

#include <string>

namespace mrv::test {

// The port of a "host:port" address or of a base URL ending in one.
inline std::string PortOf(const std::string& address) { return address.substr(address.rfind(':') + 1); }

}  // namespace mrv::test
