// The address of the page the browser shows for a fatal game error: "%s/error_game_%s.ws"
// over the error-page base address, or over the default web host when that is empty.
#pragma once

#include <string>

namespace mrv {

std::string ErrorPageUrl(const std::string& base, const std::string& defaultHost, const std::string& code);

// The exit status of a client that stopped for an error page.
constexpr int kErrorPageExitCode = 3;

}  // namespace mrv
