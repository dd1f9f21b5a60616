// Launch-configuration routes, request log lines and the first-requests failure.
#include "LaunchConfigRoute.h"

namespace mrv::web {

bool ExpandTemplate(const std::string& text, const TemplateValues& values, std::string& out, std::string& error) {
    out.clear();
    size_t at = 0;
    for (;;) {
        const size_t open = text.find("${", at);
        if (open == std::string::npos) {
            out.append(text, at, std::string::npos);
            return true;
        }
        const size_t close = text.find('}', open + 2);
        if (close == std::string::npos) {
            error = "unclosed ${ in the launch configuration template";
            return false;
        }
        const std::string name = text.substr(open + 2, close - open - 2);
        const auto value = values.find(name);
        if (value == values.end()) {
            error = "no --set value for ${" + name + "}";
            return false;
        }
        out.append(text, at, open - at);
        out += value->second;
        at = close + 1;
    }
}

bool ParseTemplateValue(const std::string& argument, TemplateValues& values) {
    const size_t eq = argument.find('=');
    if (eq == std::string::npos || eq == 0) {
        return false;
    }
    values[argument.substr(0, eq)] = argument.substr(eq + 1);
    return true;
}

void AddLaunchConfigRoutes(RouteTable& table, const std::string& body) {
    Reply reply;
    reply.contentType = "text/plain";
    reply.body = body;
    for (int language = 0; language <= 6; ++language) {
        table.AddFixed("GET", "/l=" + std::to_string(language) + "/jav_config.ws", reply);
    }
}

std::string RequestLogLine(const Request& request) {
    std::string line = request.method + " " + request.path;
    bool first = true;
    for (const auto& [key, value] : request.query) {
        line += first ? " " : "&";
        line += key + "=" + value;
        first = false;
    }
    return line;
}

bool FailFirst::Take(Reply& reply) {
    int remaining = m_remaining.load();
    while (remaining > 0) {
        if (m_remaining.compare_exchange_weak(remaining, remaining - 1)) {
            reply = Reply{};
            reply.status = m_status;
            reply.contentType = "text/plain";
            reply.body = "failed on request\n";
            return true;
        }
    }
    return false;
}

}  // namespace mrv::web
