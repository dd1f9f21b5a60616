// The launch configuration the web service hands out: a template whose "${name}" places are
// filled from --set values, served at "/l=<n>/jav_config.ws" for the seven language ids; the
// request log line of a request; and the failing of the first requests.
#pragma once

#include <atomic>
#include <map>
#include <string>

#include "RouteTable.h"

namespace mrv::web {

using TemplateValues = std::map<std::string, std::string>;

// Replaces every "${name}" with its value. False, with the unknown or unclosed place named in
// error, when a place has no value.
bool ExpandTemplate(const std::string& text, const TemplateValues& values, std::string& out, std::string& error);

// "name=value" of a --set argument; false when there is no '=' or the name is empty.
bool ParseTemplateValue(const std::string& argument, TemplateValues& values);

// GET "/l=0/jav_config.ws" to "/l=6/jav_config.ws" answered with body as text.
void AddLaunchConfigRoutes(RouteTable& table, const std::string& body);

// "METHOD PATH" and, when there is a query, a blank and its pairs as "k=v" joined by '&'.
std::string RequestLogLine(const Request& request);

// The first count requests fail with status; later ones pass.
class FailFirst {
public:
    FailFirst(int count, int status) : m_remaining(count), m_status(status) {}
    // True (and reply filled) while requests are still to fail.
    bool Take(Reply& reply);

private:
    std::atomic<int> m_remaining;
    int m_status;
};

}  // namespace mrv::web
