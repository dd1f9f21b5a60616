// The launcher at message level, written from the launcher message tables alone. Each message
// is a big-endian u16 opcode and u16 version, then the payload (big-endian integers, texts
// ended by a zero byte). It makes the FIFO pair of the channel "TN2LauncherConnection_<ID>",
// prints "ready", then logs every client message as "client <opcode> <version> <payload hex>"
// (stdout, and the --log file) and answers as its script says. Script lines:
//   hello [version=N] [refusal=N] [cache=P user=P] [launcher=N] [extra=N] [flags=N]
//         [title=T] [sizes=a,b,c,d,w,h] [placement=HEX]
//       the reply to the client's hello (0); fields are written in that order when given;
//       flags default to the parts given (1 title, 2 sizes, 4 placement)
//   after OP[#N] ACTION   runs ACTION when the client's Nth message OP (default the first)
//                         has arrived, rules of one message in script order
// ACTION: send keepalive | send quit | send folders CACHE USER | send usage
//         | send menu TITLE A QUIT B C | send front | send raw OPCODE HEX [version=N]
//         | wait MS | exit
// Tokens may be double-quoted to hold blanks. The launcher ends when the client closes its
// end ("closed"), or on "exit".
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FramedFifo.h"

namespace fakelauncher {

namespace {

// Paths of the FIFO pair, global because OnTerminate must reach them through Cleanup and a signal
// handler is passed nothing but the signal number.
std::string g_in;
std::string g_out;
FILE* g_log = nullptr;

void Cleanup() {
    unlink(g_in.c_str());
    unlink(g_out.c_str());
}

// SIGTERM can interrupt any code, so this only unlinks the FIFOs and leaves with _exit, which runs
// no exit handlers and flushes no stdio buffers. Log flushes after each line, so completed log
// lines are already out by then.
void OnTerminate(int) {
    Cleanup();
    _exit(0);
}

// Flushes after every line because stdout is usually fully buffered when it is a pipe, and a
// process waiting for "ready" would otherwise see nothing.
void Log(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (g_log != nullptr) {
        std::fprintf(g_log, "%s\n", line.c_str());
        std::fflush(g_log);
    }
}

std::string Hex(const uint8_t* data, size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

// Turns digit pairs into bytes: "0a1f" becomes 0x0a, 0x1f. Empty text succeeds with no bytes, odd
// length fails. After a failure out may hold the pairs decoded so far.
bool FromHex(const std::string& text, std::string& out) {
    if (text.size() % 2 != 0) return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = text.substr(i, 2);
        const long v = std::strtol(pair.c_str(), &end, 16);
        // strtol stops at the first character it can't use, so "0g" leaves end on the g and the
        // text is refused.
        if (*end != '\0') return false;
        out += char(v);
    }
    return true;
}

// Builds one message.
class Message {
public:
    // Opcode and version come first in every message, so a message with nothing appended is still
    // four bytes long.
    Message(uint16_t opcode, uint16_t version) {
        U16(opcode);
        U16(version);
    }
    Message& U8(uint64_t v) { return Int(v, 1); }
    Message& U16(uint64_t v) { return Int(v, 2); }
    Message& U64(uint64_t v) { return Int(v, 8); }
    Message& Text(const std::string& text) {
        m_bytes += text;
        m_bytes += '\0';
        return *this;
    }
    // Adds neither a length nor a terminator; where the format wants a length, the caller writes
    // it first, as BuildHello does for placement.
    Message& Bytes(const std::string& bytes) {
        m_bytes += bytes;
        return *this;
    }
    const std::string& Payload() const { return m_bytes; }

private:
    // Appends the low size bytes of v, highest first: 0x0102 with size 2 gives 01 02. Higher bits
    // are dropped, so U8(300) writes 44.
    Message& Int(uint64_t v, int size) {
        for (int i = size - 1; i >= 0; --i) m_bytes += char((v >> (8 * i)) & 0xFF);
        return *this;
    }
    std::string m_bytes;
};

// Splits at blanks and tabs outside quotes. Quotes are removed and may start inside a token, so
// title="My Game" is the single token title=My Game. An unclosed quote runs to the end of the
// line.
std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> tokens;
    std::string current;
    // any records that a token has begun, even with no characters in it, so "" yields an empty
    // token while repeated blanks yield none.
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (any) tokens.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any) tokens.push_back(current);
    return tokens;
}

// Base 0 accepts decimal, 0x hex and leading-zero octal: "0x1f" is 31, "010" is 8. Text without a
// leading number gives 0.
uint64_t Number(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 0); }

struct Rule {
    uint16_t opcode = 0;
    int occurrence = 1;
    // Tokens with the verb at index 0. A hello line is kept whole, an after line from its third
    // token on, so the main loop can switch on action[0] for both.
    std::vector<std::string> action;
    bool fired = false;
    int line = 0;
};

// Builds the reply from key=value tokens, skipping the verb at index 0. A repeated key keeps its
// last value. The order of the writes below is the wire order, not the order in the script.
bool BuildHello(const std::vector<std::string>& fields, std::string& payload, std::string& error) {
    std::map<std::string, std::string> f;
    for (size_t i = 1; i < fields.size(); ++i) {
        const size_t eq = fields[i].find('=');
        if (eq == std::string::npos) {
            error = "hello field without '=': " + fields[i];
            return false;
        }
        f[fields[i].substr(0, eq)] = fields[i].substr(eq + 1);
    }
    const auto has = [&](const char* k) { return f.count(k) != 0; };
    Message m(1, uint16_t(has("version") ? Number(f["version"]) : 1));
    m.U64(has("refusal") ? Number(f["refusal"]) : 0);
    // Two adjacent texts carry no marker of which is which, so one without the other is refused.
    if (has("cache") != has("user")) {
        error = "hello needs both cache= and user=";
        return false;
    }
    if (has("cache")) m.Text(f["cache"]).Text(f["user"]);
    if (has("launcher")) m.U16(Number(f["launcher"]));
    if (has("extra")) m.U8(Number(f["extra"]));
    // Each part given sets its bit: title and placement without sizes make 1 | 4 = 5.
    uint64_t flags = (has("title") ? 1 : 0) | (has("sizes") ? 2 : 0) | (has("placement") ? 4 : 0);
    if (has("flags")) flags = Number(f["flags"]);
    // With no parts and no flags= the word is left out entirely, while flags=0 writes an explicit
    // zero. A given flags= value replaces the computed one, so a script can send flags that
    // disagree with the parts that follow.
    if (has("flags") || flags != 0) m.U16(flags);
    if (has("title")) m.Text(f["title"]);
    if (has("sizes")) {
        std::stringstream list(f["sizes"]);
        std::string item;
        int count = 0;
        while (std::getline(list, item, ',')) {
            m.U16(Number(item));
            ++count;
        }
        if (count != 6) {
            error = "sizes= needs six values";
            return false;
        }
    }
    if (has("placement")) {
        std::string bytes;
        if (!FromHex(f["placement"], bytes)) {
            error = "placement= is not hex";
            return false;
        }
        m.U16(bytes.size()).Bytes(bytes);
    }
    payload = m.Payload();
    return true;
}

// The message of a send action; false with error for an unknown or malformed one.
bool BuildSend(const std::vector<std::string>& a, std::string& payload, std::string& error) {
    const std::string kind = a.size() > 1 ? a[1] : "";
    // For a bare "send" this wraps around to a huge value, but kind is then empty and matches no
    // branch, so a[2] and beyond are not touched.
    const size_t args = a.size() - 2;
    if (kind == "keepalive" && args == 0) {
        payload = Message(10, 1).U16(0).Payload();
    } else if (kind == "quit" && args == 0) {
        payload = Message(11, 1).Payload();
    } else if (kind == "folders" && args == 2) {
        payload = Message(14, 1).Text(a[2]).Text(a[3]).Payload();
    } else if (kind == "usage" && args == 0) {
        payload = Message(20, 1).Payload();
    } else if (kind == "menu" && args == 5) {
        Message m(28, 1);
        for (size_t i = 2; i < 7; ++i) m.Text(a[i]);
        payload = m.Payload();
    } else if (kind == "front" && args == 0) {
        payload = Message(31, 1).U8(1).Payload();
    } else if (kind == "raw" && (args == 2 || args == 3)) {
        uint16_t version = 1;
        if (args == 3 && a[4].rfind("version=", 0) == 0) version = uint16_t(Number(a[4].substr(8)));
        std::string bytes;
        // "-" stands for an empty payload, which lets a script send just the opcode and version.
        if (!FromHex(a[3] == "-" ? "" : a[3], bytes)) {
            error = "raw payload is not hex";
            return false;
        }
        payload = Message(uint16_t(Number(a[2])), version).Bytes(bytes).Payload();
    } else {
        error = "unknown send: " + kind;
        return false;
    }
    return true;
}

// Every message is built once here and thrown away, purely to check it, so a bad script fails
// before any FIFO is created. A filled error is the failure signal after the loop, so it must be
// empty on entry.
bool LoadScript(const std::string& path, std::vector<Rule>& rules, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        const std::vector<std::string> t = Tokens(line);
        if (t.empty() || t[0][0] == '#') continue;
        Rule rule;
        rule.line = number;
        std::string payload;
        if (t[0] == "hello") {
            rule.opcode = 0;
            rule.action = t;
            if (!BuildHello(t, payload, error)) break;
        } else if (t[0] == "after" && t.size() >= 3) {
            const size_t hash = t[1].find('#');
            // "10#2" gives opcode 10, occurrence 2. Without '#', hash is npos and substr takes the
            // whole token.
            rule.opcode = uint16_t(Number(t[1].substr(0, hash)));
            rule.occurrence = hash == std::string::npos ? 1 : int(Number(t[1].substr(hash + 1)));
            rule.action.assign(t.begin() + 2, t.end());
            const std::string& verb = rule.action[0];
            if (verb == "send") {
                if (!BuildSend(rule.action, payload, error)) break;
            } else if (!((verb == "wait" && rule.action.size() == 2) || (verb == "exit" && rule.action.size() == 1))) {
                error = "unknown action: " + verb;
                break;
            }
        } else {
            error = "unknown line";
            break;
        }
        rules.push_back(rule);
    }
    // The loop breaks at the first bad line, so number still names it.
    if (!error.empty()) {
        error = path + ":" + std::to_string(number) + ": " + error;
        return false;
    }
    return true;
}

}  // namespace

int RunMessageLauncher(int argc, char** argv) {
    unsigned long long id = 0;
    std::string script, logPath;
    // Options are taken in pairs. A last option without a value is not visited here; it makes argc
    // even and is caught by the usage check below.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--id") {
            id = std::strtoull(argv[i + 1], nullptr, 16);
        } else if (option == "--script") {
            script = argv[i + 1];
        } else if (option == "--log") {
            logPath = argv[i + 1];
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    // An id of 0 covers a missing --id as well as text that isn't hex.
    if (id == 0 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: mrv_fakelauncher --id HEX [--script FILE] [--log FILE]\n");
        return 2;
    }
    std::vector<Rule> rules;
    std::string error;
    if (!script.empty() && !LoadScript(script, rules, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    if (!logPath.empty() && (g_log = std::fopen(logPath.c_str(), "a")) == nullptr) {
        std::perror(logPath.c_str());
        return 2;
    }
    // When the parent dies the kernel sends SIGTERM, and OnTerminate then removes the FIFOs.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Writing to a client that has gone then fails with EPIPE, so SendFrame returns false and the
    // process lives on to log "closed" and clean up.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGTERM, OnTerminate);
    char name[64];
    // The id is printed in upper case without leading zeros: "--id 00ab" gives the suffix AB.
    std::snprintf(name, sizeof name, "TN2LauncherConnection_%llX", id);
    g_in = std::string("/tmp/") + name + "_i";
    g_out = std::string("/tmp/") + name + "_o";
    for (const std::string& path : {g_in, g_out}) {
        // A FIFO left from an earlier run is reused. chmod sets the mode on that one too, and
        // independently of the umask.
        if ((mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) || chmod(path.c_str(), 0600) != 0) {
            std::perror(path.c_str());
            Cleanup();
            return 1;
        }
    }
    // Must come before the opens: they block until the client opens its ends, and by now both
    // paths exist.
    Log("ready");
    // Each open waits for its peer, so a client using blocking opens from one thread has to open
    // the _o FIFO for reading first; starting with _i would leave both sides waiting.
    const int out = open(g_out.c_str(), O_WRONLY | O_CLOEXEC);
    const int in = open(g_in.c_str(), O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) {
        std::perror("open");
        Cleanup();
        return 1;
    }
    std::map<uint16_t, int> seen;
    bool running = true;
    std::string frame;
    while (running) {
        if (!ReadFrame(in, frame)) {
            Log("closed");
            break;
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(frame.data());
        // Too short for opcode and version: logged, but not counted in seen, so it triggers no
        // rule.
        if (frame.size() < 4) {
            Log("short " + Hex(bytes, frame.size()));
            continue;
        }
        // Message integers are big-endian, unlike the frame length. The frame 00 0a 00 01 00 00
        // logs as "client 10 1 0000".
        const uint16_t opcode = uint16_t(bytes[0] << 8 | bytes[1]);
        const uint16_t version = uint16_t(bytes[2] << 8 | bytes[3]);
        std::string line = "client " + std::to_string(opcode) + " " + std::to_string(version);
        if (frame.size() > 4) line += " " + Hex(bytes + 4, frame.size() - 4);
        Log(line);
        // Counts start at 1 and run per opcode, so "after 10#2" matches the second message 10
        // whatever arrives in between.
        const int count = ++seen[opcode];
        for (Rule& rule : rules) {
            if (rule.fired || rule.opcode != opcode || rule.occurrence != count) continue;
            rule.fired = true;
            const std::string& verb = rule.action[0];
            std::string payload;
            if (verb == "hello") {
                // The result can be ignored: LoadScript already built the same tokens
                // successfully.
                BuildHello(rule.action, payload, error);
                SendFrame(out, payload);
            } else if (verb == "send") {
                BuildSend(rule.action, payload, error);
                SendFrame(out, payload);
            } else if (verb == "wait") {
                // Holds up the whole loop, both the later rules of this message and the reading of
                // the next one; client frames wait in the pipe meanwhile.
                usleep(useconds_t(Number(rule.action[1]) * 1000));
            } else if (verb == "exit") {
                // The break skips the remaining rules of this message, and clearing running ends
                // the outer loop without a "closed" line.
                running = false;
                break;
            }
        }
    }
    close(out);
    close(in);
    Cleanup();
    if (g_log != nullptr) std::fclose(g_log);
    return 0;
}

}  // namespace fakelauncher
