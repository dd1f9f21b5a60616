// The loopback account service: tokens checked, exchanged, refreshed and revoked, the play
// session, login codes and the social authentication, from an accounts file; and the JSON
// line of the account log.
//
// Accounts file, one entry a line ('#' starts a comment line):
//   client ID SECRET                         the Basic credentials check_token accepts
//   token ACCESS [exp=N|exp=+N] [session=V]  an access token: its "exp" (+N: N s from now) and
//                                            the play-session value
//   grant TOKEN access=A refresh=R expires_in=N
//                                            a refresh or exchange token and what it yields
//   code POLLING login=LOGIN pending=N otl=T a login code pair: N polls answered 202, then T
//   ticket TICKET auth=CODE [location=URL]   a session ticket: its auth code, and the
//                                            redirect for the hint "EXISTING"
//   reply PATH STATUS [delay_ms=N] [location=URL] [body_hex=HEX] [body=rest of the line]
//                                            a scripted answer for PATH (after "//" collapse)
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "RouteTable.h"

namespace mrv::web {

class AccountService {
public:
    bool LoadFile(const std::string& path, std::string& error);
    bool LoadText(const std::string& text, std::string& error);

    // The answer when the collapsed path is the service's; false for any other path.
    bool Handle(const Request& request, Reply& reply);

    // Every run of '/' as one.
    static std::string CollapseSlashes(const std::string& path);
    // One JSON line: "method", "path" as sent, "headers" (name to value), "body".
    static std::string LogLine(const Request& request, const std::string& pathAsSent);

private:
    struct Token {
        long long exp = 0;
        std::string session;
    };
    struct Grant {
        std::string access;
        std::string refresh;
        long long expiresIn = 0;
    };
    struct Code {
        std::string login;
        int pending = 0;
        std::string otl;
    };
    struct Ticket {
        std::string auth;
        std::string location;
    };
    struct Scripted {
        Reply reply;
    };

    Reply CheckToken(const Request& request);
    Reply IssueToken(const Request& request);
    Reply RevokeToken(const Request& request);
    Reply PlaySession(const Request& request);
    Reply Initiate();
    Reply PollCode(const std::string& polling);
    Reply SocialAuth(const Request& request);
    bool BasicMatches(const Request& request) const;

    std::mutex m_lock;
    std::string m_clientId;
    std::string m_clientSecret;
    std::map<std::string, Token> m_tokens;
    std::map<std::string, Grant> m_grants;
    std::vector<std::pair<std::string, Code>> m_codes;
    std::map<std::string, Ticket> m_tickets;
    std::map<std::string, Reply> m_scripted;
};

// The form fields of a body "&k=v&k2=v2" (or without the leading '&'), percent-decoded.
std::multimap<std::string, std::string> ParseForm(const std::string& body);

}  // namespace mrv::web
