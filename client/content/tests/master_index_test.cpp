// The master index against indexes signed by openssl (raw RSA over 01 and the Whirlpool
// digest of the count byte and entries), checked with the pair read from a key file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "client/content/MasterIndex.h"
#include "client/content/tests/ContentTestSupport.h"
#include "core/crypto/PublicKeyFile.h"

namespace mrv {
namespace {

using test::Bytes;

// argv: folder, key PEM, modulus (hexadecimal). Writes <case>.bin and valid.txt.
constexpr const char* kSigner = R"PY(
import random, struct, subprocess, sys
out, pem, modulus = sys.argv[1], sys.argv[2], int(sys.argv[3], 16)
r = random.Random(107)
def run(args, data):
    return subprocess.run(args, input=data, check=True, capture_output=True).stdout
def whirlpool(data):
    return run(['openssl', 'dgst', '-whirlpool', '-provider', 'legacy', '-provider', 'default', '-binary'], data)
def sign(m):
    open(out + '/m.bin', 'wb').write(m)
    # The raw private operation: the decrypt form, since -sign in OpenSSL 3 takes a digest.
    return run(['openssl', 'pkeyutl', '-decrypt', '-inkey', pem, '-pkeyopt', 'rsa_padding_mode:none',
                '-in', out + '/m.bin'], b'')
def entries(count, slots=None):
    rows, text = b'', ''
    for k in range(count):
        crc, version, gs, size = r.getrandbits(32), r.getrandbits(32), r.randrange(1 << 24), r.getrandbits(32)
        if slots is not None and k == 1:
            gs = slots
        digest = bytes(r.getrandbits(8) for _ in range(64))
        rows += struct.pack('>IIII', crc, version, gs, size) + digest
        text += '%d %d %d %d %s\n' % (crc, version, gs, size, digest.hex())
    return bytes([count]) + rows, text
def save(name, signed, signature):
    payload = signed + signature
    open('%s/%s.bin' % (out, name), 'wb').write(struct.pack('>BI', 0, len(payload)) + payload)
signed, text = entries(6)
open(out + '/valid.txt', 'w').write(text)
save('valid', signed, sign(b'\0' * 447 + b'\x01' + whirlpool(signed)))
save('none', bytes([0]), sign(b'\0' * 447 + b'\x01' + whirlpool(bytes([0]))))
# A message of 64 significant bytes: no 01 in front of a digest that starts with a non-zero byte.
while True:
    short, _ = entries(2)
    if whirlpool(short)[0] != 0:
        break
save('short', short, sign(b'\0' * 448 + whirlpool(short)))
big, _ = entries(3, 1 << 24)
save('bigslots', big, sign(b'\0' * 447 + b'\x01' + whirlpool(big)))
s = int.from_bytes(sign(b'\0' * 447 + b'\x01' + whirlpool(signed)), 'big') + modulus
save('plusn', signed, s.to_bytes(513, 'big'))
)PY";

// The suite's key, signed samples and parsed key file are made once and shared by its tests as
// static members. Each test loads a sample by case name, may alter a copy of its bytes, and hands
// it to Decode. The RSA key has 4096 bits, so a signature is 512 bytes, which is why the signer
// pads with 447 zeros, one 01 and 64 digest bytes.
class MasterIndexTest : public testing::Test {
protected:
    // The steps depend on each other: the key gives the modulus, the key file needs the modulus,
    // and the signer needs both the key and the modulus.
    static void SetUpTestSuite()
    {
        s_dir = test::MakeScratchDir();
        const std::string pem = test::SharedRsaKey(4096);
        ASSERT_FALSE(pem.empty());
        int status = -1;
        std::string modulus = test::RunCommand("openssl rsa -in " + pem + " -noout -modulus", &status);
        ASSERT_EQ(status, 0);
        // openssl prints "Modulus=" before the digits, which is 8 characters, so the cut starts at
        // 8 and ends before the line break.
        modulus = modulus.substr(8, modulus.find_first_of("\r\n") - 8);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before ReadPublicKeyFile opens the file.
        std::ofstream(s_dir + "/keys") << "master_index_exponent=10001\nmaster_index_modulus=" << modulus << "\n";
        std::string error;
        ASSERT_TRUE(ReadPublicKeyFile(Path(s_dir + "/keys"), kNeedMasterIndexKey, s_keys, error)) << error;
        test::RunPython(s_dir, kSigner, s_dir + " " + pem + " " + modulus, &status);
        ASSERT_EQ(status, 0);
    }

    static MasterIndex Decode(const Bytes& bytes)
    {
        MasterIndex index;
        // No sample has 99 as its last archive, so a decoder that left the field untouched would
        // fail the lastArchive checks.
        index.lastArchive = 99;
        DecodeMasterIndex(index, s_keys.masterIndex, test::ToPacket(bytes));
        return index;
    }
    static Bytes Load(const std::string& name) { return test::ReadFileBytes(s_dir + "/" + name + ".bin"); }

    // Static, because SetUpTestSuite runs before a fixture object exists.
    static std::string s_dir;
    static PublicKeys s_keys;
};

std::string MasterIndexTest::s_dir;
PublicKeys MasterIndexTest::s_keys;

TEST_F(MasterIndexTest, ASignedIndexGivesEveryEntry)
{
    const MasterIndex index = Decode(Load("valid"));
    EXPECT_EQ(index.lastArchive, 5);
    ASSERT_EQ(index.entries.size(), 6u);
    const Bytes text = test::ReadFileBytes(s_dir + "/valid.txt");
    std::istringstream rows(std::string(text.begin(), text.end()));
    // The columns of valid.txt follow the order of the packed entry: crc, version, slots, size,
    // then the digest in hexadecimal.
    for (uint32_t k = 0; k < 6; ++k) {
        uint32_t crc, version, slots, size;
        std::string digest;
        ASSERT_TRUE(rows >> crc >> version >> slots >> size >> digest);
        const MasterIndexEntry* e = index.GetEntry(k);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->crc, crc);
        EXPECT_EQ(e->version, version);
        EXPECT_EQ(e->groupSlots, slots);
        EXPECT_EQ(e->archiveSize, size);
        EXPECT_EQ(test::Hex(e->digest.Data(), e->digest.Count()), digest);
    }
    // Six entries have the indexes 0 to 5, so 6 is the first one out of range and must give null.
    EXPECT_EQ(index.GetEntry(6), nullptr);
}

TEST_F(MasterIndexTest, ASignedEmptyIndexHasLastArchiveMinusOne)
{
    // Here the signature covers a single byte, the count 0, and the last archive is the count less
    // one.
    const MasterIndex index = Decode(Load("none"));
    EXPECT_EQ(index.lastArchive, -1);
    EXPECT_TRUE(index.entries.empty());
}

TEST_F(MasterIndexTest, AnythingElseGivesNoEntriesButKeepsTheCount)
{
    // The expected lastArchive is the count byte less one even when the index is refused, so it
    // follows the altered byte and not the number of entries that were signed.
    const Bytes valid = Load("valid");
    Bytes entryByte = valid;
    // 5 header bytes, the count byte and three entries of 80 bytes lead to entry 3. Its byte 17 is
    // the second digest byte, since four 4-byte fields come first.
    entryByte[5 + 1 + 80 * 3 + 17] ^= 0x01;
    Bytes countByte = valid;
    // The count drops from 6 to 5, so the last archive becomes 4 while the rest of the bytes stay
    // as signed.
    countByte[5] = 5;
    Bytes signatureByte = valid;
    // The signature is the last 512 bytes, so 100 from the end falls inside it.
    signatureByte[valid.size() - 100] ^= 0x40;
    // The signature block removed: L = 1 + 80A.
    Bytes unsignedIndex(valid.begin(), valid.begin() + 5 + 1 + 480);
    // The length is big-endian and must match the shortened payload, so that the missing signature
    // is what gets refused: 0x01E1 is 481, or 1 + 480.
    unsignedIndex[1] = 0;
    unsignedIndex[2] = 0;
    unsignedIndex[3] = 1;
    unsignedIndex[4] = 0xE1;
    // 300 bytes hold three whole entries and 60 bytes of a fourth, while the count still says 6.
    // The length 0x012D is 301 and so agrees with the bytes present.
    Bytes cutEntries(valid.begin(), valid.begin() + 5 + 1 + 300);
    cutEntries[1] = 0;
    cutEntries[2] = 0;
    cutEntries[3] = 1;
    cutEntries[4] = 0x2D;
    Bytes longL = valid;
    // The valid length is 1 + 480 + 512 = 993, or 0x03E1, so adding one to the low byte does not
    // carry. The payload then claims one byte more than there is.
    longL[4] += 1;
    const struct {
        const char* what;
        Bytes bytes;
        int32_t lastArchive;
    } cases[] = {
        {"a changed entry byte", entryByte, 5},
        {"a changed count byte", countByte, 4},
        {"a changed signature byte", signatureByte, 5},
        {"an empty signature block", unsignedIndex, 5},
        {"entries past the payload", cutEntries, 5},
        {"L past the bytes present", longL, 5},
        {"a result of only 64 significant bytes", Load("short"), 1},
        {"a group slot count of 2^24", Load("bigslots"), 2},
        {"a signature plus the modulus", Load("plusn"), 5},
        {"no payload", Bytes{0, 0, 0, 0, 0}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MasterIndex index = Decode(c.bytes);
        // No partial result is allowed: one bad entry, as in the slot count case, empties the
        // whole list.
        EXPECT_TRUE(index.entries.empty());
        EXPECT_EQ(index.lastArchive, c.lastArchive);
    }
}

}  // namespace
}  // namespace mrv
