// Splits "host:port" texts, including bracketed IPv6 literals ("[::1]:443").
#pragma once

#include <string>

namespace mrv {

struct HostPort {
    std::string host;
    std::string service;
    bool hasService = false;
};

// "[v6]:port" and "[v6]" lose their brackets; a bare text with more than one ':' is an IPv6
// literal without a port; otherwise the text splits at its only ':'. False for a malformed
// bracket form ("[::1", "[::1]x").
bool SplitHostPort(const char* text, HostPort& out);

}  // namespace mrv
