// The JSON reading of account-service replies (for the request code's own sources: the
// headers the rest of the client includes stay free of jsoncpp).
#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace mrv {

// The body read as Windows-1252 and parsed as JSON; what does not parse reads as missing.
Json::Value ParseJsonBody(const uint8_t* bytes, size_t count);
// A member of the given type, else "" or 0 (a member of another type counts as missing).
std::string JsonString(const Json::Value& root, const char* name);
int64_t JsonInt64(const Json::Value& root, const char* name);

}  // namespace mrv
