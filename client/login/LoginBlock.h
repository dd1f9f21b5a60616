// The login block: header with the session key, the 5-byte authenticator and the credential,
// raw-RSA encrypted under the login key, refused before anything is sent when it cannot be.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/LoginCipher.h"

namespace mrv {

struct LoginBlockInput {
    XteaKey sessionKey{};
    uint64_t serverValue = 0;
    // MainState 35: the previous session key follows the header and no credential is written.
    bool reconnect = false;
    XteaKey previousKey{};
    // The authenticator: a one-time code of exactly six digits, the trust flag, or a trust value.
    std::string_view oneTimeCode;
    bool trust = false;
    bool trustValueFound = false;
    int32_t trustValue = 0;
    // The credential.
    bool useToken = false;
    std::string_view token;
    std::string_view password;  // UTF-8
    uint64_t secondSessionValue = 0;
    uint64_t clientValue = 0;
};

// The byte count of the header (41 with the previous key) and of the authenticator.
inline constexpr size_t kLoginBlockHeaderBytes = 25;
inline constexpr size_t kLoginBlockReconnectHeaderBytes = 41;
inline constexpr size_t kAuthenticatorBytes = 5;

// Appends the UTF-8 text in Windows-1252 and a 0 byte. False, with out as it was, when a zero
// would land inside the text: a cut sequence at the end, or a zero byte or form in it.
bool AppendLoginText(std::string_view utf8, std::vector<uint8_t>& out);

void WriteLoginBlockHeader(const LoginBlockInput& input, std::vector<uint8_t>& block);
void WriteAuthenticator(const LoginBlockInput& input, std::vector<uint8_t>& block);

// Builds and encrypts the block into out (count, 0, cipher). 0 on success, else the login's
// failure code with out empty: 3 for a password that cannot be written or does not fit, 1401
// for a token that does not fit, 22 when the encryption fails.
int32_t BuildLoginBlock(const LoginBlockInput& input, const BigInt& exponent, const BigInt& modulus,
                        std::vector<uint8_t>& out);

}  // namespace mrv
