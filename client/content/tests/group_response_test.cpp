// The group decode path over responses written by python3 (containers, chunked groups, PNG
// image lists) with CRCs from zlib.crc32 and digests from openssl's Whirlpool: every result
// form over urgent x keepContainer x file count x image list, the failure codes, and delivery
// through a running worker.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "client/content/GroupResponse.h"
#include "client/content/tests/ContentTestSupport.h"
#include "core/thread/WorkerRegistry.h"

namespace mrv {
namespace {

using test::Bytes;

// Each save() writes one case as a set of files: .resp is the container plus two random trailer
// bytes, while .crc and .wp cover the container alone. A container is a kind byte, a big-endian
// payload length and, for kinds other than 0, the unpacked size. In the multi case the rows 5,0,12
// and 0,3,7 give files of 5, 3 and 19 bytes and a table of differences 5,-5,12 and 0,3,4. The
// split form starts its files at 5 + 4 * 3 = 17, so its offsets are 17, 22, 25 and 44.
constexpr const char* kGroups = R"PY(
import bz2, gzip, lzma, random, struct, subprocess, sys, zlib
out = sys.argv[1]
r = random.Random(30)
def container(kind, payload, u):
    head = struct.pack('>BI', kind, len(payload)) + (struct.pack('>I', u) if kind else b'')
    return head + payload
def png(w, h):
    pixels = bytes(r.getrandbits(8) for _ in range(w * h * 4))
    rows = b''.join(b'\0' + pixels[y * w * 4:(y + 1) * w * 4] for y in range(h))
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
    return data + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''), pixels
def save(name, cont, decoded, final):
    resp = cont + bytes([r.getrandbits(8), r.getrandbits(8)])
    open('%s/%s.resp' % (out, name), 'wb').write(resp)
    open('%s/%s.cont' % (out, name), 'wb').write(cont)
    open('%s/%s.crc' % (out, name), 'w').write(str(zlib.crc32(cont)))
    wp = subprocess.run(['openssl', 'dgst', '-whirlpool', '-provider', 'legacy', '-provider', 'default',
                         '-binary', '%s/%s.cont' % (out, name)], check=True, capture_output=True).stdout
    open('%s/%s.wp' % (out, name), 'wb').write(wp)
    open('%s/%s.decoded' % (out, name), 'wb').write(decoded)
    open('%s/%s.final' % (out, name), 'wb').write(final)

single = bytes(r.choice(b'content ') for _ in range(3000))
save('single', container(2, gzip.compress(single), len(single)), single, single)

files = [b'', b'', b'']
pieces = [[5, 0, 12], [0, 3, 7]]
chunks = b''
for row in pieces:
    for f, n in enumerate(row):
        piece = bytes(r.getrandbits(8) for _ in range(n))
        chunks += piece
        files[f] += piece
table = b''
for row in pieces:
    prev = 0
    for n in row:
        table += struct.pack('>i', n - prev)
        prev = n
multi = chunks + table + bytes([len(pieces)])
offsets, at = [], 5 + 4 * len(files)
for f in files:
    offsets.append(at)
    at += len(f)
offsets.append(at)
split = b'\x01' + b''.join(struct.pack('>I', o) for o in offsets) + b''.join(files)
save('multi', container(1, bz2.compress(multi), len(multi)), multi, split)

(p0, x0), (p1, x1) = png(4, 4), png(2, 2)
images = bytes([1, 2]) + struct.pack('>I', len(p0)) + p0 + struct.pack('>I', len(p1)) + p1
block = bytes([2]) + struct.pack('>II', 4, 4) + x0 + x1
lz = {'id': lzma.FILTER_LZMA1, 'preset': 6}
packed = lzma._encode_filter_properties(lz) + lzma.compress(images, format=lzma.FORMAT_RAW, filters=[lz])
save('image', container(3, packed, len(images)), images, block)

save('kind4', container(4, b'abcdef', 6), b'', b'')
# An image list whose PNG length runs past the data.
bad = bytes([1, 1]) + struct.pack('>I', 1000) + b'\x89PNG'
save('badimage', container(0, bad, 0), bad, b'')
)PY";

// One case as the script saved it. response still has its two trailer bytes; crc and digest
// describe the container without them. final is what a successful decode should yield: the
// unpacked file, the split block or the converted image block. It is empty for the cases that must
// fail.
struct Group {
    Bytes response, decoded, final;
    uint32_t crc = 0;
    Bytes digest;
};

class GroupResponseTest : public testing::Test {
protected:
    // Runs the script once for the whole suite, since the tests only read the files or change
    // copies of them in memory. Starting status at -1 makes the assertion fail if the run never
    // reports an exit code.
    static void SetUpTestSuite()
    {
        s_dir = test::MakeScratchDir();
        int status = -1;
        test::RunPython(s_dir, kGroups, s_dir, &status);
        ASSERT_EQ(status, 0);
    }

    static Group Load(const std::string& name)
    {
        Group g;
        const std::string base = s_dir + "/" + name;
        g.response = test::ReadFileBytes(base + ".resp");
        g.decoded = test::ReadFileBytes(base + ".decoded");
        g.final = test::ReadFileBytes(base + ".final");
        const Bytes crc = test::ReadFileBytes(base + ".crc");
        // The script writes the CRC as unsigned decimal text, up to 4294967295, so it needs an
        // unsigned parse. A missing or empty file makes stoul throw instead of yielding a CRC of
        // 0.
        g.crc = uint32_t(std::stoul(std::string(crc.begin(), crc.end())));
        g.digest = test::ReadFileBytes(base + ".wp");
        // Whirlpool gives 512 bits, so 64 bytes; another size means that openssl did not deliver a
        // digest. Other code here relies on this length, such as the test that flips digest[63].
        EXPECT_EQ(g.digest.size(), 64u);
        return g;
    }

    // Builds the record that tells the decoder what to check and which form to produce. It comes
    // back rewound, ready to be read from its first byte.
    static PacketT Expectation(const Group& g, uint32_t files, uint8_t kind, bool checkDigest, bool keep)
    {
        GroupExpectation e;
        e.fileCount = files;
        e.contentKind = kind;
        e.crc = g.crc;
        e.checkFlags = uint8_t((checkDigest ? GroupExpectation::kCheckDigest : 0) |
                               (keep ? GroupExpectation::kKeepContainer : 0));
        std::copy(g.digest.begin(), g.digest.end(), e.digest);
        // The digest flag picks between two record sizes, so the packet has to be sized from the
        // same checkDigest value that set the flag above.
        PacketT p(checkDigest ? GroupExpectation::kSizeWithDigest : GroupExpectation::kSizeWithoutDigest);
        EXPECT_TRUE(e.Write(p));
        // Nothing left over shows that the size constant matches exactly what Write puts out for
        // this form; a field added to one but not the other fails here.
        EXPECT_EQ(p.Remaining(), 0u);
        // Write leaves the position at the end, and a decoder starting there would find an empty
        // record.
        p.position = 0;
        return p;
    }

    static Array<uint8_t> ToArray(const Bytes& b) { return test::ToPacket(b).bytes; }

    static std::string s_dir;
};

std::string GroupResponseTest::s_dir;

Bytes ToBytes(const Array<uint8_t>& a) { return Bytes(a.Data(), a.Data() + a.Count()); }

// Walks 2 x 2 x 2 settings over four kinds of group, 32 results in all. The digest setting must
// not alter any result, because the digests are right here; it only adds a check that has to pass.
TEST_F(GroupResponseTest, EveryResultFormCarriesTheRightBlobs)
{
    const Group single = Load("single");
    const Group multi = Load("multi");
    const Group image = Load("image");
    for (int urgent = 0; urgent < 2; ++urgent) {
        for (int keep = 0; keep < 2; ++keep) {
            for (int digest = 0; digest < 2; ++digest) {
                // The fourth row asks for image kind 3 only when urgent. When not urgent it falls
                // back to kind 0 and repeats the plain three-file case.
                const struct {
                    const char* what;
                    const Group& group;
                    uint32_t files;
                    uint8_t kind;
                } kinds[] = {
                    {"single file", single, 1, 0},
                    {"three files", multi, 3, 0},
                    {"image list", image, 1, 3},
                    // Urgent multi-file groups are never converted.
                    {"three files in an image-list archive", multi, 3, uint8_t(urgent ? 3 : 0)},
                };
                for (const auto& k : kinds) {
                    SCOPED_TRACE(testing::Message() << k.what << " urgent " << urgent << " keep " << keep
                                                    << " digest " << digest);
                    PacketT expect = Expectation(k.group, k.files, k.kind, digest != 0, keep != 0);
                    // Starting from 100 instead of 0 shows that the decoder adds to the caller's
                    // count and does not overwrite it.
                    uint64_t received = 100;
                    std::shared_ptr<PacketT> message =
                        BuildGroupResult(7, 123456, ToArray(k.group.response), expect, urgent != 0, &received);
                    ASSERT_NE(message, nullptr);
                    // The whole response counts as received, the two trailer bytes included.
                    EXPECT_EQ(received, 100 + k.group.response.size());
                    GroupResultMessage result;
                    ASSERT_TRUE(result.Read(*message));
                    EXPECT_EQ(result.archive, 7);
                    EXPECT_EQ(result.groupId, 123456u);
                    EXPECT_EQ(result.code, ResultCode::Success);
                    EXPECT_EQ(result.urgent, urgent != 0);
                    // Conversion needs both the image kind and a single file. The urgent
                    // three-file row with kind 3 therefore counts as not converted and must come
                    // out as an ordinary split block.
                    const bool converted = k.kind == 3 && k.files == 1;
                    if (urgent) {
                        ASSERT_EQ(result.blobCount, 2);
                        // The memory blob holds the usable form whatever keep says; keep only
                        // affects what goes to the cache.
                        EXPECT_EQ(ToBytes(result.memoryBlob), k.group.final);
                        // For an urgent group, keep puts the untouched response in the cache blob,
                        // trailer included. A converted image list is the exception: its cache
                        // blob is the converted block even with keep set.
                        const Bytes& cache = keep && !converted ? k.group.response : k.group.final;
                        EXPECT_EQ(ToBytes(result.cacheBlob), cache);
                        // A message takes 8 bytes plus 4 for each blob ahead of the blob bytes: 16
                        // with two blobs, 12 with one, and the bare 8 of a failure.
                        EXPECT_EQ(message->Size(), 16 + result.cacheBlob.Count() + result.memoryBlob.Count());
                    } else {
                        ASSERT_EQ(result.blobCount, 1);
                        // Without urgency there is a single blob, and keep wins over conversion:
                        // an image list is then cached as the raw response, unlike in the urgent
                        // branch above. Without keep it is converted here too.
                        EXPECT_EQ(ToBytes(result.cacheBlob), keep ? k.group.response : k.group.final);
                        EXPECT_EQ(message->Size(), 12 + result.cacheBlob.Count());
                    }
                }
            }
        }
    }
}

// Every case must still post a message, so that the receiver learns of the failure. The cases also
// fix the order of the checks: CRC first, then digest, then decoding.
TEST_F(GroupResponseTest, FailuresPostEightBytesWithTheirCode)
{
    const Group single = Load("single");
    const Group multi = Load("multi");
    Bytes changedByte = single.response;
    // Byte 20 lies behind the 9-byte container head, inside the gzip payload, so the head stays
    // intact and only the CRC check can explain the expected code.
    changedByte[20] ^= 1;
    Bytes lastCovered = single.response;
    // The last two bytes are the trailer, so size() - 3 is the final byte that the CRC covers. A
    // decoder that stopped its CRC one byte early would miss this change.
    lastCovered[lastCovered.size() - 3] ^= 0x80;
    Group wrongDigest = single;
    // Here the expectation changes and the response does not: the CRC still matches, and only the
    // digest comparison, down to its last byte, can fail.
    wrongDigest.digest[63] ^= 1;
    const Group kind4 = Load("kind4");
    const Group badImage = Load("badimage");
    // The second case also has a wrong digest with the digest check on, yet must report
    // CrcMismatch. The decode cases carry a matching CRC, so they get past the checks and fail
    // later: on container kind 4, on a split into four files of data made for three, and on a PNG
    // length of 1000 with 4 bytes left.
    const struct {
        const char* what;
        const Group& group;
        Bytes response;
        uint32_t files;
        uint8_t kind;
        bool digest;
        ResultCode code;
    } cases[] = {
        {"a changed byte", single, changedByte, 1, 0, false, ResultCode::CrcMismatch},
        {"the last covered byte changed", single, lastCovered, 1, 0, true, ResultCode::CrcMismatch},
        {"a changed digest", wrongDigest, single.response, 1, 0, true, ResultCode::DigestMismatch},
        {"a bad container", kind4, kind4.response, 1, 0, true, ResultCode::DecodeFailed},
        {"a split that fails", multi, multi.response, 4, 0, false, ResultCode::DecodeFailed},
        {"an image list past its data", badImage, badImage.response, 1, 3, false, ResultCode::DecodeFailed},
    };
    for (int urgent = 0; urgent < 2; ++urgent) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " urgent " << urgent);
            PacketT expect = Expectation(c.group, c.files, c.kind, c.digest, false);
            uint64_t received = 0;
            std::shared_ptr<PacketT> message =
                BuildGroupResult(3, 77, ToArray(c.response), expect, urgent != 0, &received);
            ASSERT_NE(message, nullptr);
            ASSERT_EQ(message->Size(), 8u);
            GroupResultMessage result;
            ASSERT_TRUE(result.Read(*message));
            EXPECT_EQ(result.code, c.code);
            EXPECT_EQ(result.urgent, urgent != 0);
            EXPECT_EQ(result.blobCount, 0);
            // Bytes count as received once the CRC has passed, even if the digest or the decoding
            // fails afterwards. A CRC mismatch leaves the counter at 0.
            EXPECT_EQ(received, c.code == ResultCode::CrcMismatch ? 0u : c.response.size());
        }
    }
}

TEST_F(GroupResponseTest, TheTrailerIsOutsideTheCrcAndShortResponsesPostNothing)
{
    const Group single = Load("single");
    Bytes otherTrailer = single.response;
    // Both trailer bytes change while the digest check stays on, so success shows that neither the
    // CRC nor the digest reaches them. The null counter passed below also shows that counting is
    // optional.
    otherTrailer[otherTrailer.size() - 1] ^= 0xFF;
    otherTrailer[otherTrailer.size() - 2] ^= 0x0F;
    for (const Bytes& response : {single.response, otherTrailer}) {
        PacketT expect = Expectation(single, 1, 0, true, false);
        std::shared_ptr<PacketT> message = BuildGroupResult(1, 2, ToArray(response), expect, true, nullptr);
        GroupResultMessage result;
        ASSERT_TRUE(result.Read(*message));
        EXPECT_EQ(result.code, ResultCode::Success);
        EXPECT_EQ(ToBytes(result.memoryBlob), single.final);
    }
    // Up to two bytes there is room for the trailer at most and no container in front of it. The
    // result is then a null pointer, not a failure message, so a caller has to test for null
    // before using it.
    for (const Bytes& tiny : {Bytes{}, Bytes{0}, Bytes{0, 0}}) {
        PacketT expect = Expectation(single, 1, 0, false, false);
        EXPECT_EQ(BuildGroupResult(1, 2, ToArray(tiny), expect, true, nullptr), nullptr);
    }
    // An expectation record cut short is a decode failure, not a read past it.
    PacketT cut(5);
    std::shared_ptr<PacketT> message = BuildGroupResult(1, 2, ToArray(single.response), cut, false, nullptr);
    GroupResultMessage result;
    ASSERT_TRUE(result.Read(*message));
    EXPECT_EQ(result.code, ResultCode::DecodeFailed);
}

// A worker that decodes each task (archive, group, urgent, expectation length and record,
// response) on its own thread, as the content worker does.
class DecodingWorker : public WorkerThread {
public:
    DecodingWorker() : WorkerThread(0) {}
    // Reads the fields in the very order the test writes them. The record's length travels in one
    // byte, so a record may have at most 255 bytes; everything after it is the response.
    void ProcessTask(const std::shared_ptr<PacketT>& task) override
    {
        const uint8_t archive = task->ReadU8();
        const uint32_t group = task->ReadU32();
        const bool urgent = task->ReadU8() != 0;
        PacketT expectation(task->ReadU8());
        (void)task->ReadBytes(expectation.Data(), expectation.Size());
        PacketT response(task->Remaining());
        (void)task->ReadBytes(response.Data(), response.Size());
        DecodeGroupResponse(*this, m_received, archive, group, response.bytes, expectation, urgent);
        // Set last, after the decoder has updated m_received. The atomic store and the test's load
        // of it order the two threads, so a test that sees true also sees the final count.
        m_done.store(true);
    }
    // Stores the message for the checks at the end of the test. It is reached through
    // RunCallbacks, which the test calls itself once the registry reports a waiting callback.
    void OnCallback(const std::shared_ptr<PacketT>& packet) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(packet);
    }
    std::atomic<bool> m_done{false};
    uint64_t m_received = 0;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<PacketT>> m_messages;
};

TEST_F(GroupResponseTest, TheWorkerHandsTheMessageToTheMainThread)
{
    const Group multi = Load("multi");
    auto worker = std::make_shared<DecodingWorker>();
    ASSERT_TRUE(WorkerRegistry::Instance().StartWorker("DecodeTest", worker));
    PacketT expect = Expectation(multi, 3, 0, true, true);
    // The 7 is one byte of archive, four of group, one of urgent flag and one of record length.
    // The two byte runs follow without padding.
    auto task = std::make_shared<PacketT>(7 + expect.Size() + multi.response.size());
    (void)task->WriteU8(12);
    (void)task->WriteU32(4242);
    (void)task->WriteU8(1);
    (void)task->WriteU8(uint8_t(expect.Size()));
    (void)task->WriteBytes(expect.Data(), expect.Size());
    (void)task->WriteBytes(multi.response.data(), multi.response.size());
    // ProcessTask reads from the current position, so the task must be rewound before it is
    // posted; afterwards the worker uses it and the test leaves it alone.
    task->position = 0;
    worker->PostTask(task);
    // The wait is bounded, so a worker that never answers makes the assertions below fail after
    // ten seconds instead of hanging the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (WorkerRegistry::Instance().CallbackCount() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    WorkerRegistry::Instance().RunCallbacks();
    // Stopping comes before the assertions because a failed ASSERT returns at once and would leave
    // the worker running for later tests.
    worker->Stop();
    ASSERT_TRUE(worker->m_done.load());
    EXPECT_EQ(worker->m_received, multi.response.size());
    ASSERT_EQ(worker->m_messages.size(), 1u);
    GroupResultMessage result;
    ASSERT_TRUE(result.Read(*worker->m_messages[0]));
    EXPECT_EQ(result.archive, 12);
    EXPECT_EQ(result.groupId, 4242u);
    EXPECT_EQ(result.code, ResultCode::Success);
    // Urgent with keep set gives the same pair as the direct call: the raw response for the cache
    // and the split files for memory.
    EXPECT_EQ(ToBytes(result.cacheBlob), multi.response);
    EXPECT_EQ(ToBytes(result.memoryBlob), multi.final);
}

}  // namespace
}  // namespace mrv
