// The public-key file: every RSA public key the client checks with comes from one local file
// ("name=value" lines), never from the program or the launch configuration; so do the account
// service's client secret and the start of the social authentication address.
#pragma once

#include <cstdint>
#include <string>

#include "core/crypto/BigInt.h"
#include "core/file/Path.h"

namespace mrv {

struct RsaPublicKey {
    BigInt exponent;
    BigInt modulus;
    bool present = false;  // both lines were read
};

// The master-index signature key.
using MasterIndexKey = RsaPublicKey;
using ContentSignatureKey = RsaPublicKey;

struct PublicKeys {
    RsaPublicKey masterIndex;  // master_index_exponent / _modulus: hexadecimal, 4096 bits
    RsaPublicKey login;        // login_exponent / _modulus: hexadecimal, 1024 bits
    RsaPublicKey appeal;       // appeal_exponent / _modulus: decimal, 512 bits
    // Account-service settings kept with the keys, as text: client_secret and
    // social_auth_prefix (the social authentication address up to its domain).
    std::string clientSecret;
    std::string socialAuthPrefix;
};

// The pairs a caller cannot start without.
enum : uint32_t {
    kNeedMasterIndexKey = 1,
    kNeedLoginKey = 2,
    kNeedAppealKey = 4,
};

// MRV_KEY_FILE when set and not empty, else "keys" in the per-user data folder; empty when
// there is neither.
Path GetPublicKeyFilePath();

// Reads the file into keys. Blank lines and lines starting with '#' are skipped; every other
// line must be a known name, '=', and the value in its pair's base, each name at most once,
// each modulus of its exact size and each exponent not zero. False with an error naming the
// file (and the line, when one is at fault) for any bad line, or when a pair in required is
// missing; keys then holds no pair.
bool ReadPublicKeyFile(const Path& path, uint32_t required, PublicKeys& keys, std::string& error);
// The same on GetPublicKeyFilePath().
bool ReadPublicKeys(uint32_t required, PublicKeys& keys, std::string& error);

}  // namespace mrv
