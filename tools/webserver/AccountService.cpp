// The loopback account service's answers.
#include "AccountService.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <sstream>

namespace mrv::web {

namespace {

long long NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string Base64Of(const std::string& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (unsigned(uint8_t(bytes[i])) << 16) | (unsigned(uint8_t(bytes[i + 1])) << 8) |
                           unsigned(uint8_t(bytes[i + 2]));
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = unsigned(uint8_t(bytes[i])) << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (unsigned(uint8_t(bytes[i])) << 16) | (unsigned(uint8_t(bytes[i + 1])) << 8);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string PercentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(uint8_t(text[i + 1])) &&
            std::isxdigit(uint8_t(text[i + 2]))) {
            out += char(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else if (text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Compact(const Json::Value& value) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

Reply JsonReply(int status, const Json::Value& value) {
    Reply reply;
    reply.status = status;
    reply.contentType = "application/json";
    reply.body = Compact(value);
    return reply;
}

Reply Status(int status) {
    Reply reply;
    reply.status = status;
    reply.contentType = "application/json";
    reply.body = "{}";
    return reply;
}

std::string Header(const Request& request, const char* name) {
    auto it = request.headers.find(name);
    return it == request.headers.end() ? std::string() : it->second;
}

std::string Field(const std::multimap<std::string, std::string>& form, const char* name) {
    auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
}

// "key=value" words after the first two of a line; "body=" takes the rest of the line.
bool SplitOptions(std::istringstream& in, std::map<std::string, std::string>& options, std::string& error) {
    std::string word;
    while (in >> word) {
        const size_t eq = word.find('=');
        if (eq == std::string::npos) {
            error = "expected key=value, got \"" + word + "\"";
            return false;
        }
        std::string key = word.substr(0, eq);
        std::string value = word.substr(eq + 1);
        if (key == "body") {
            std::string rest;
            std::getline(in, rest);
            value += rest;
        }
        options[key] = value;
    }
    return true;
}

}  // namespace

std::multimap<std::string, std::string> ParseForm(const std::string& body) {
    std::multimap<std::string, std::string> form;
    size_t begin = 0;
    while (begin <= body.size()) {
        size_t end = body.find('&', begin);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(begin, end - begin);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            form.emplace(PercentDecode(pair.substr(0, eq)),
                         eq == std::string::npos ? std::string() : PercentDecode(pair.substr(eq + 1)));
        }
        begin = end + 1;
    }
    return form;
}

bool AccountService::LoadFile(const std::string& path, std::string& error) {
    std::string text;
    if (!ReadWholeFile(path, text)) {
        error = "cannot read the accounts file " + path;
        return false;
    }
    if (!LoadText(text, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool AccountService::LoadText(const std::string& text, std::string& error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream in(line);
        std::string kind, name;
        if (!(in >> kind) || kind[0] == '#') continue;
        std::map<std::string, std::string> o;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (!(in >> name)) {
            error = where + "\"" + kind + "\" needs a value";
            return false;
        }
        if (kind == "client") {
            std::string secret;
            if (!(in >> secret)) {
                error = where + "client needs an id and a secret";
                return false;
            }
            m_clientId = name;
            m_clientSecret = secret;
            continue;
        }
        if (kind == "reply") {
            std::string status;
            if (!(in >> status)) {
                error = where + "reply needs a path and a status";
                return false;
            }
            if (!SplitOptions(in, o, error)) {
                error = where + error;
                return false;
            }
            Reply reply;
            reply.status = std::atoi(status.c_str());
            reply.delayMs = std::atoi(o["delay_ms"].c_str());
            reply.body = o["body"];
            // body_hex= gives bytes a line cannot hold (NUL, bytes above 0x7F).
            const std::string& hex = o["body_hex"];
            for (size_t i = 0; i + 1 < hex.size(); i += 2) {
                reply.body += char(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
            }
            if (!o["location"].empty()) reply.headers.emplace_back("Location", o["location"]);
            if (!reply.body.empty()) reply.contentType = "application/json";
            m_scripted[CollapseSlashes(name)] = reply;
            continue;
        }
        if (!SplitOptions(in, o, error)) {
            error = where + error;
            return false;
        }
        if (kind == "token") {
            Token token;
            const std::string& exp = o["exp"];
            token.exp = !exp.empty() && exp[0] == '+' ? NowSeconds() + std::atoll(exp.c_str() + 1)
                                                      : std::atoll(exp.c_str());
            token.session = o["session"];
            m_tokens[name] = token;
        } else if (kind == "grant") {
            m_grants[name] = Grant{o["access"], o["refresh"], std::atoll(o["expires_in"].c_str())};
        } else if (kind == "code") {
            m_codes.emplace_back(name, Code{o["login"], std::atoi(o["pending"].c_str()), o["otl"]});
        } else if (kind == "ticket") {
            m_tickets[name] = Ticket{o["auth"], o["location"]};
        } else {
            error = where + "unknown entry \"" + kind + "\"";
            return false;
        }
    }
    return true;
}

std::string AccountService::CollapseSlashes(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    return out;
}

std::string AccountService::LogLine(const Request& request, const std::string& pathAsSent) {
    Json::Value line(Json::objectValue);
    line["method"] = request.method;
    line["path"] = pathAsSent;
    Json::Value headers(Json::objectValue);
    for (const auto& [name, value] : request.headers) headers[name] = value;
    line["headers"] = headers;
    line["body"] = request.body;
    return Compact(line);
}

bool AccountService::Handle(const Request& request, Reply& reply) {
    const std::string path = CollapseSlashes(request.path);
    std::lock_guard<std::mutex> guard(m_lock);
    auto scripted = m_scripted.find(path);
    if (scripted != m_scripted.end()) {
        reply = scripted->second;
        return true;
    }
    static const std::string kPoll = "/pts/v1/poll/";
    if (path == "/warden/oauth/check_token") {
        reply = CheckToken(request);
    } else if (path == "/warden/oauth/token") {
        reply = IssueToken(request);
    } else if (path == "/warden/oauth/revoke") {
        reply = RevokeToken(request);
    } else if (path.size() > 17 && path.compare(0, 17, "/public/v1/games/") == 0 &&
               path.compare(path.size() - 5, 5, "/play") == 0) {
        reply = PlaySession(request);
    } else if (path == "/pts/v1/initiate/" || path == "/pts/v1/initiate") {
        reply = Initiate();
    } else if (path.compare(0, kPoll.size(), kPoll) == 0) {
        reply = PollCode(path.substr(kPoll.size()));
    } else if (path == "/v1/social/auth") {
        reply = SocialAuth(request);
    } else {
        return false;
    }
    return true;
}

bool AccountService::BasicMatches(const Request& request) const {
    return !m_clientId.empty() && Header(request, "Authorization") == "Basic " + Base64Of(m_clientId + ":" + m_clientSecret);
}

Reply AccountService::CheckToken(const Request& request) {
    if (!BasicMatches(request)) return Status(401);
    auto it = m_tokens.find(Field(ParseForm(request.body), "token"));
    if (it == m_tokens.end()) return Status(400);
    Json::Value body(Json::objectValue);
    body["exp"] = Json::Int64(it->second.exp);
    return JsonReply(200, body);
}

Reply AccountService::IssueToken(const Request& request) {
    const auto form = ParseForm(request.body);
    const std::string grantType = Field(form, "grant_type");
    const std::string key = grantType == "refresh_token" ? Field(form, "refresh_token") : Field(form, "token");
    auto it = m_grants.find(key);
    if (key.empty() || it == m_grants.end()) return Status(400);
    Json::Value body(Json::objectValue);
    body["access_token"] = it->second.access;
    body["refresh_token"] = it->second.refresh;
    body["expires_in"] = Json::Int64(it->second.expiresIn);
    return JsonReply(200, body);
}

Reply AccountService::RevokeToken(const Request& request) {
    m_grants.erase(Field(ParseForm(request.body), "token"));
    return Status(200);
}

Reply AccountService::PlaySession(const Request& request) {
    const std::string authorization = Header(request, "Authorization");
    static const std::string kBearer = "Bearer ";
    if (authorization.compare(0, kBearer.size(), kBearer) != 0) return Status(401);
    auto it = m_tokens.find(authorization.substr(kBearer.size()));
    if (it == m_tokens.end()) return Status(401);
    Reply reply;
    reply.status = 200;
    reply.contentType = "text/plain";
    reply.body = it->second.session;
    return reply;
}

Reply AccountService::Initiate() {
    if (m_codes.empty()) return Status(500);
    Json::Value body(Json::objectValue);
    body["loginCode"] = m_codes.front().second.login;
    body["pollingCode"] = m_codes.front().first;
    return JsonReply(200, body);
}

Reply AccountService::PollCode(const std::string& polling) {
    for (auto& [name, code] : m_codes) {
        if (name != polling) continue;
        if (code.pending > 0) {
            --code.pending;
            return Status(202);
        }
        Json::Value body(Json::objectValue);
        body["otlToken"] = code.otl;
        return JsonReply(200, body);
    }
    return Status(401);
}

Reply AccountService::SocialAuth(const Request& request) {
    Json::CharReaderBuilder builder;
    Json::Value document;
    std::string errors;
    std::istringstream in(request.body);
    Json::Value error(Json::objectValue);
    error["code"] = "SOCIAL_ACCOUNT_NOT_LINKED";
    if (!Json::parseFromStream(builder, in, &document, &errors) || !document.isObject() ||
        !document["parameters"].isObject() || !document["parameters"]["sessionTicket"].isString()) {
        return JsonReply(422, error);
    }
    auto it = m_tickets.find(document["parameters"]["sessionTicket"].asString());
    if (it == m_tickets.end()) return JsonReply(422, error);
    if (document["accountHint"].isString() && document["accountHint"].asString() == "EXISTING") {
        Reply reply;
        reply.status = 302;
        reply.headers.emplace_back("Location", it->second.location);
        return reply;
    }
    Json::Value body(Json::objectValue);
    body["authCode"] = it->second.auth;
    return JsonReply(200, body);
}

}  // namespace mrv::web
