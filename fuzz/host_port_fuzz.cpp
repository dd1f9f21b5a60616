// Host and port splitting over arbitrary texts, and over bracketed IPv6 literals built from
// the input. A split must put the text back together exactly, and joining a split's parts
// again must split the same way.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "net/socket/HostPort.h"
#include "net/socket/IpAddress.h"

namespace {

size_t Colons(const std::string& s) {
    size_t n = 0;
    for (const char c : s) {
        n += c == ':';
    }
    return n;
}

void CheckText(const std::string& text) {
    mrv::HostPort split;
    split.host = "stale";
    split.hasService = true;
    const bool ok = mrv::SplitHostPort(text.c_str(), split);
    if (!ok) {
        // Only a malformed bracket form is refused.
        MRV_FUZZ_CHECK(!text.empty() && text[0] == '[');
        const size_t close = text.find(']');
        MRV_FUZZ_CHECK(close == std::string::npos || (close + 1 < text.size() && text[close + 1] != ':'));
        return;
    }
    MRV_FUZZ_CHECK(split.hasService || split.service.empty());
    std::string joined;
    if (!text.empty() && text[0] == '[') {
        MRV_FUZZ_CHECK(split.host.find(']') == std::string::npos);
        joined = "[" + split.host + "]" + (split.hasService ? ":" + split.service : "");
    } else if (split.hasService) {
        MRV_FUZZ_CHECK(Colons(text) == 1);
        MRV_FUZZ_CHECK(Colons(split.host) == 0 && Colons(split.service) == 0);
        joined = split.host + ":" + split.service;
    } else {
        // No ':' at all, or an unbracketed IPv6 literal: all host.
        MRV_FUZZ_CHECK(Colons(text) != 1);
        joined = split.host;
    }
    MRV_FUZZ_CHECK(joined == text);

    // Bracketing any host without ']' (whatever its colons) carries it and the service over.
    if (split.host.find(']') == std::string::npos) {
        mrv::HostPort again;
        const std::string bracketed = "[" + split.host + "]:" + split.service;
        MRV_FUZZ_CHECK(mrv::SplitHostPort(bracketed.c_str(), again));
        MRV_FUZZ_CHECK(again.host == split.host && again.service == split.service && again.hasService);
    }
}

// An IPv6 literal from 16 input bytes: bare it is all host, bracketed it keeps its port.
void CheckIPv6(const uint8_t* bytes, uint16_t port) {
    const std::string literal = mrv::IpAddress::FromBytes(mrv::IpAddress::kIPv6, bytes).ToString();
    MRV_FUZZ_CHECK(Colons(literal) >= 2);
    const std::string portText = std::to_string(port);

    mrv::HostPort split;
    MRV_FUZZ_CHECK(mrv::SplitHostPort(literal.c_str(), split));
    MRV_FUZZ_CHECK(split.host == literal && !split.hasService);
    MRV_FUZZ_CHECK(mrv::SplitHostPort(("[" + literal + "]").c_str(), split));
    MRV_FUZZ_CHECK(split.host == literal && !split.hasService && split.service.empty());
    MRV_FUZZ_CHECK(mrv::SplitHostPort(("[" + literal + "]:" + portText).c_str(), split));
    MRV_FUZZ_CHECK(split.host == literal && split.hasService && split.service == portText);

    mrv::IpAddress parsed;
    MRV_FUZZ_CHECK(mrv::IpAddress::Parse(split.host.c_str(), parsed));
    MRV_FUZZ_CHECK(parsed.GetKind() == mrv::IpAddress::kIPv6 && std::memcmp(parsed.Bytes(), bytes, 16) == 0);

    // A bracket left open, or anything but ':' after it, is refused.
    MRV_FUZZ_CHECK(!mrv::SplitHostPort(("[" + literal).c_str(), split));
    MRV_FUZZ_CHECK(!mrv::SplitHostPort(("[" + literal + "]" + portText).c_str(), split));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The splitter reads a C string: the text ends at the first NUL.
    const char* text = reinterpret_cast<const char*>(data);
    CheckText(std::string(text, strnlen(text, size)));
    if (size >= 18) {
        CheckIPv6(data, uint16_t(data[16] | data[17] << 8));
    }
    return 0;
}
