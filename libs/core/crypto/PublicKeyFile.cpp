// Reading and checking the public-key file.
#include "core/crypto/PublicKeyFile.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/file/File.h"
#include "core/file/UserPaths.h"

namespace mrv {

namespace {

// Far above three pairs with comments; a larger file is not a key file.
constexpr int64_t kMaxFileBytes = 64 * 1024;

// One numeric name the file may hold and where its value goes. modulusBits is checked only on
// modulus rows, and a radix other than 16 is read as decimal.
struct KeyLine {
    const char* name;
    RsaPublicKey PublicKeys::*pair;
    bool isModulus;
    int radix;
    uint32_t modulusBits;
};

// Rows are tied to kPairs by the member pointer, not by position. A new key needs two rows here
// and one entry there, since present is set only while walking kPairs.
constexpr KeyLine kLines[] = {
    {"master_index_exponent", &PublicKeys::masterIndex, false, 16, 4096},
    {"master_index_modulus", &PublicKeys::masterIndex, true, 16, 4096},
    {"login_exponent", &PublicKeys::login, false, 16, 1024},
    {"login_modulus", &PublicKeys::login, true, 16, 1024},
    {"appeal_exponent", &PublicKeys::appeal, false, 10, 512},
    {"appeal_modulus", &PublicKeys::appeal, true, 10, 512},
};
constexpr size_t kLineCount = sizeof(kLines) / sizeof(kLines[0]);

struct PairNeed {
    uint32_t flag;
    RsaPublicKey PublicKeys::*pair;
    const char* exponentName;
    const char* modulusName;
};

constexpr PairNeed kPairs[] = {
    {kNeedMasterIndexKey, &PublicKeys::masterIndex, "master_index_exponent", "master_index_modulus"},
    {kNeedLoginKey, &PublicKeys::login, "login_exponent", "login_modulus"},
    {kNeedAppealKey, &PublicKeys::appeal, "appeal_exponent", "appeal_modulus"},
};

// Also strips a carriage return, so files with Windows line endings read the same. Text of nothing
// but blanks gives an empty view.
std::string_view Trim(std::string_view text)
{
    const char* space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

// Returns false so a caller can report and leave in one statement. Line numbers start at 1, so 0
// means the whole file is at fault and gives "path: reason" instead of "path:12: reason".
bool Fail(std::string& error, const Path& path, size_t line, const std::string& reason)
{
    error = path.str();
    if (line != 0) {
        error += ":" + std::to_string(line);
    }
    error += ": " + reason;
    return false;
}

bool ReadWholeFile(const Path& path, std::string& text, std::string& error)
{
    int32_t err = 0;
    File file(path, O_RDONLY, &err);
    if (!file.IsOpen()) {
        return Fail(error, path, 0, std::string("cannot open the key file: ") + std::strerror(err));
    }
    const int64_t size = file.GetSize(&err);
    if (size < 0) {
        return Fail(error, path, 0, std::string("cannot read the key file: ") + std::strerror(err));
    }
    // Checked before the buffer is allocated, so a huge file costs no memory.
    if (size > kMaxFileBytes) {
        return Fail(error, path, 0, "the key file is larger than " + std::to_string(kMaxFileBytes) + " bytes");
    }
    text.assign(size_t(size), '\0');
    // Anything but the full count is a failure, so a partly read file is not parsed. An empty file
    // skips the read and succeeds with empty text.
    if (size != 0 && file.Read(text.data(), text.size(), 0, &err) != text.size()) {
        return Fail(error, path, 0, std::string("cannot read the key file: ") + std::strerror(err));
    }
    return true;
}

// The text settings kept in the key file; null for other names.
std::string* TextSetting(PublicKeys& keys, std::string_view name)
{
    if (name == "client_secret") {
        return &keys.clientSecret;
    }
    if (name == "social_auth_prefix") {
        return &keys.socialAuthPrefix;
    }
    return nullptr;
}

}  // namespace

Path GetPublicKeyFilePath()
{
    const char* named = std::getenv("MRV_KEY_FILE");
    // A named file wins even if it does not exist; the reader then reports that it cannot open it
    // and does not fall back to the data folder.
    if (named != nullptr && named[0] != '\0') {
        return Path(named);
    }
    const Path folder = GetBaseFolder();
    if (folder.empty()) {
        return Path();
    }
    return Path::Join(folder, "keys");
}

bool ReadPublicKeyFile(const Path& path, uint32_t required, PublicKeys& keys, std::string& error)
{
    // Clearing the output first means every early return leaves it without keys or settings.
    // Values collect in read and move to keys only after all checks pass.
    keys = PublicKeys();
    std::string text;
    if (path.empty()) {
        error = "no key file: MRV_KEY_FILE is not set and there is no per-user data folder";
        return false;
    }
    if (!ReadWholeFile(path, text, error)) {
        return false;
    }
    PublicKeys read;
    // Holds the line each name was found on; 0 means not seen, which works because lines count
    // from 1.
    size_t seenAt[kLineCount] = {};
    size_t lineNumber = 0;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            // A last line without a newline is still read: begin then becomes text.size() + 1 and
            // the loop ends.
            end = text.size();
        }
        const std::string_view line = Trim(std::string_view(text).substr(begin, end - begin));
        begin = end + 1;
        // Counted before blank and comment lines are skipped, so errors give the line number an
        // editor shows.
        ++lineNumber;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Only the first '=' splits the line, so a text value may contain more of them:
        // "client_secret=a=b" yields "a=b". A '#' after the value is not a comment but part of it.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            return Fail(error, path, lineNumber, "expected name=value");
        }
        const std::string_view name = Trim(line.substr(0, eq));
        const std::string_view value = Trim(line.substr(eq + 1));
        if (std::string* setting = TextSetting(read, name)) {
            // A non-empty setting marks a repeat, which holds only because empty values are
            // refused just below. A setting that never appears stays empty and is no error.
            if (!setting->empty()) {
                return Fail(error, path, lineNumber, std::string(name) + " given again");
            }
            if (value.empty()) {
                return Fail(error, path, lineNumber, std::string(name) + " is empty");
            }
            setting->assign(value);
            continue;
        }
        size_t k = 0;
        while (k < kLineCount && name != kLines[k].name) {
            ++k;
        }
        if (k == kLineCount) {
            return Fail(error, path, lineNumber, "unknown key name \"" + std::string(name) + "\"");
        }
        const KeyLine& key = kLines[k];
        if (seenAt[k] != 0) {
            return Fail(error, path, lineNumber,
                        std::string(key.name) + " given again (first on line " + std::to_string(seenAt[k]) + ")");
        }
        seenAt[k] = lineNumber;
        RsaPublicKey& pair = read.*key.pair;
        // A reference into read, so the parse below stores straight into the chosen half of the
        // pair.
        BigInt& target = key.isModulus ? pair.modulus : pair.exponent;
        const bool parsed = key.radix == 16 ? target.SetHex(value) : target.SetDecimal(value);
        if (!parsed) {
            return Fail(error, path, lineNumber,
                        std::string(key.name) + " is not a " + (key.radix == 16 ? "hexadecimal" : "decimal") +
                            " number");
        }
        // Leading zeros do not count. A 1024-bit modulus needs 256 hexadecimal digits after them,
        // the first being 8 or higher. A zero modulus has 0 bits and fails here too, so the zero
        // test below covers exponents only.
        if (key.isModulus && target.BitCount() != key.modulusBits) {
            return Fail(error, path, lineNumber,
                        std::string(key.name) + " has " + std::to_string(target.BitCount()) + " bits, not " +
                            std::to_string(key.modulusBits));
        }
        if (!key.isModulus && target.IsZero()) {
            return Fail(error, path, lineNumber, std::string(key.name) + " is zero");
        }
    }
    // Half a pair is tolerated unless required: with only login_modulus present, the login pair is
    // marked absent, and the read fails only if required includes kNeedLoginKey. When both lines
    // are missing, the error names the exponent.
    for (const PairNeed& need : kPairs) {
        size_t exponentAt = 0;
        size_t modulusAt = 0;
        for (size_t k = 0; k < kLineCount; ++k) {
            if (kLines[k].pair == need.pair) {
                (kLines[k].isModulus ? modulusAt : exponentAt) = seenAt[k];
            }
        }
        (read.*need.pair).present = exponentAt != 0 && modulusAt != 0;
        if ((required & need.flag) != 0 && !(read.*need.pair).present) {
            return Fail(error, path, 0,
                        std::string("no line ") + (exponentAt == 0 ? need.exponentName : need.modulusName));
        }
    }
    keys = std::move(read);
    error.clear();
    return true;
}

bool ReadPublicKeys(uint32_t required, PublicKeys& keys, std::string& error)
{
    return ReadPublicKeyFile(GetPublicKeyFilePath(), required, keys, error);
}

}  // namespace mrv
