// The server's clock as the script instructions read it.
#pragma once

#include <cstdint>

#include "client/login/LoginRecords.h"
#include "client/script/ScriptClient.h"

namespace mrv {

// The server's time in milliseconds since 1970: the login record's offset is taken against the
// monotonic clock, so it is added to that clock. Without a login record the local wall clock
// stands in for it.
inline int64_t ServerTimeMs(ScriptClient& client)
{
    const LoginReplyRecord* login = client.LoginRecord();
    return login != nullptr ? login->serverTimeOffset + client.MonotonicMs() : client.UnixTimeMs();
}

}  // namespace mrv
