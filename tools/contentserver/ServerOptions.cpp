// The server's command line.
#include "ServerOptions.h"

#include <charconv>
#include <cstring>

namespace mrv::contentserver {

namespace {

// Parses the command line into ServerOptions and hands out the item faults that it armed.
// ParseCommandLine walks the arguments once; fault values go through SplitCount, which separates
// the optional repeat count, and then through a number or item parser. The counts end up in
// FaultBudget objects, which connections later draw from, for items through TakeItemFault. Number
// parsing is strict: empty text, trailing characters and values that overflow the target type are
// refused.
template <typename T>
bool ParseNumber(const std::string& text, T& value) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Decides whether the text behind a colon is a count. Empty text is not, so in "secure:" the colon
// stays part of the body.
bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Splits "BODY:COUNT" into its body and count (1 without a count). The count is the text after
// the last ':' when it is all digits, so a body may itself hold colons.
bool SplitCount(const std::string& arg, std::string& body, int& count) {
    count = 1;
    body = arg;
    const size_t colon = arg.rfind(':');
    // "text/plain:2" gives the body "text/plain" and 2, while "a:b" stays whole with the count 1.
    // Digits always mean a count, so a count of 0 or one too large for int is an error, not part
    // of the body.
    if (colon != std::string::npos && AllDigits(arg.substr(colon + 1))) {
        body = arg.substr(0, colon);
        if (!ParseNumber(arg.substr(colon + 1), count) || count < 1) return false;
    }
    return true;
}

bool ParseItem(const std::string& arg, std::deque<ItemFault>& faults) {
    std::string body;
    int count = 0;
    if (!SplitCount(arg, body, count)) return false;
    const size_t slash = body.find('/');
    if (slash == std::string::npos) return false;
    uint32_t archive = 0;
    uint32_t group = 0;
    // The archive is read as 32 bits and checked before the cast, so "256/1" is refused instead of
    // wrapping to archive 0.
    if (!ParseNumber(body.substr(0, slash), archive) || archive > 255 ||
        !ParseNumber(body.substr(slash + 1), group)) {
        return false;
    }
    // Added only after the whole value has parsed, so a bad value leaves the list unchanged. The
    // entry is built in place because the atomic in its budget makes it neither copyable nor
    // movable.
    ItemFault& f = faults.emplace_back();
    f.archive = uint8_t(archive);
    f.group = group;
    f.budget.Set(count);
    return true;
}

}  // namespace

// A spent entry is passed over and the search goes on, so repeated options add up: "--hold 2/5
// --hold 2/5:2" fires three times for item 2/5. The item is compared before Take, so other items'
// budgets stay untouched.
bool TakeItemFault(std::deque<ItemFault>& faults, uint8_t archive, uint32_t group) {
    for (ItemFault& f : faults) {
        if (f.archive == archive && f.group == group && f.budget.Take()) return true;
    }
    return false;
}

const char* UsageText() {
    return "usage: mrv_contentserver --root FOLDER [--host ADDR] [--key TEXT] [--log FILE]\n"
           "         [--interleave] [--refuse S[:N]] [--close secure|plain|both[:N]]\n"
           "         [--stall handshake|replies[:N]] [--hold A/G[:N]] [--drop-after BYTES[:N]]\n"
           "         [--corrupt A/G[:N]] [--stray-header[:N]] [--bad-container A/G[:N]]\n"
           "         [--http-status S[:N]] [--http-type TEXT[:N]] [--http-delay-ms MS[:N]]\n"
           "Listens on port 0 for the secure and the plain TCP port and the HTTP form and prints\n"
           "\"tcp=N plain=N http=N\". Each fault fires once, or N times with \":N\".\n";
}

// Options are stored while parsing, so after a false return the structure may be partly filled and
// should not be used.
bool ParseCommandLine(int argc, char** argv, ServerOptions& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--interleave") {
            o.interleave = true;
            continue;
        }
        // The count of this option is attached to its own name, so it is handled before the step
        // that demands a separate value. The rfind call at position 0 is a prefix test.
        if (arg == "--stray-header" || arg.rfind("--stray-header:", 0) == 0) {
            std::string body;
            int count = 0;
            // For "--stray-header:x" SplitCount succeeds but leaves the text whole, so the
            // comparison of the body is what refuses it.
            if (!SplitCount(arg, body, count) || body != "--stray-header") {
                error = "bad count in " + arg;
                return false;
            }
            o.strayHeader.Set(count);
            continue;
        }
        if (i + 1 >= argc) {
            error = arg + " needs a value";
            return false;
        }
        const std::string value = argv[++i];
        std::string body;
        int count = 0;
        bool ok = true;
        if (arg == "--root") {
            o.root = value;
        } else if (arg == "--host") {
            o.host = value;
        } else if (arg == "--key") {
            o.key = value;
        } else if (arg == "--log") {
            o.logPath = value;
        } else if (arg == "--refuse") {
            uint32_t status = 0;
            ok = SplitCount(value, body, count) && ParseNumber(body, status) && status <= 255 &&
                 status != 0;
            o.refuseStatus = uint8_t(status);
            o.refuse.Set(count);
        } else if (arg == "--close") {
            ok = SplitCount(value, body, count);
            // "both:2" arms two separate budgets, giving two closes on the secure port and two on
            // the plain one.
            if (body == "secure" || body == "both") o.closeSecure.Set(count);
            if (body == "plain" || body == "both") o.closePlain.Set(count);
            ok = ok && (body == "secure" || body == "plain" || body == "both");
        } else if (arg == "--stall") {
            ok = SplitCount(value, body, count);
            if (body == "handshake") {
                o.stallHandshake.Set(count);
            } else if (body == "replies") {
                o.stallReplies.Set(count);
            } else {
                ok = false;
            }
        } else if (arg == "--hold") {
            ok = ParseItem(value, o.hold);
        } else if (arg == "--corrupt") {
            ok = ParseItem(value, o.corrupt);
        } else if (arg == "--bad-container") {
            ok = ParseItem(value, o.badContainer);
        } else if (arg == "--drop-after") {
            // Zero is refused because Connection::Write treats a limit of 0 as the fault being
            // off.
            ok = SplitCount(value, body, count) && ParseNumber(body, o.dropAfterBytes) &&
                 o.dropAfterBytes > 0;
            o.dropAfter.Set(count);
        } else if (arg == "--http-status") {
            ok = SplitCount(value, body, count) && ParseNumber(body, o.httpStatus) &&
                 o.httpStatus >= 100 && o.httpStatus <= 599;
            o.httpStatusFault.Set(count);
        } else if (arg == "--http-type") {
            ok = SplitCount(value, body, count);
            o.httpType = body;
            o.httpTypeFault.Set(count);
        } else if (arg == "--http-delay-ms") {
            ok = SplitCount(value, body, count) && ParseNumber(body, o.httpDelayMs) &&
                 o.httpDelayMs >= 0;
            o.httpDelayFault.Set(count);
        } else {
            error = "unknown option " + arg;
            return false;
        }
        if (!ok) {
            error = "bad value for " + arg + ": " + value;
            return false;
        }
    }
    if (o.root.empty()) {
        error = "--root FOLDER is required";
        return false;
    }
    return true;
}

}  // namespace mrv::contentserver
