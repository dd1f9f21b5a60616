// The console's named commands and the commands whose arguments are hidden: two vectors
// sorted by name in byte order (a prefix before the longer name), searched by bisection.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/dev/console/ConsoleTypes.h"

namespace mrv {

class ConsoleCommandRegistry {
public:
    // (text, dispatch flag, completion flag): lines whose command is not registered, and
    // completion requests.
    using ServerHook = std::function<void(const std::string& text, bool dispatch, bool completion)>;

    ConsoleCommandRegistry() { m_commands.reserve(256); }

    // visibleArgs -1: an ordinary command; 0 or more also masks its later arguments.
    void Register(const std::string& name, const ConsoleHandler& handler, int32_t visibleArgs);
    // Null when absent.
    const ConsoleCommand* Find(const std::string& name) const;
    const MaskedCommand* FindMasked(const std::string& name) const;
    // Commands, masked list, shortest masked name and the server hook.
    void Clear();

    // The copy of a line that may be shown: after the masked command's visible arguments,
    // every byte other than space and tab becomes '*'.
    std::string Mask(const std::string& text) const;

    const std::vector<ConsoleCommand>& Commands() const { return m_commands; }
    const std::vector<MaskedCommand>& Masked() const { return m_masked; }
    int32_t ShortestMaskedName() const { return m_shortestMasked; }
    const ServerHook& Hook() const { return m_serverHook; }
    void SetServerHook(ServerHook hook) { m_serverHook = std::move(hook); }

private:
    std::vector<ConsoleCommand> m_commands;
    std::vector<MaskedCommand> m_masked;
    int32_t m_shortestMasked = INT_MAX;
    ServerHook m_serverHook;
};

}  // namespace mrv
