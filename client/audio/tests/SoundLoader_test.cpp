// The sound loader: standard sounds served by the loopback content server (an effect decoded
// against oggdec and ogginfo, and played by the mixing thread while it decodes; tracks fetched
// part by part), and files handed in directly for the header checks, the memory size and the
// decoder's result messages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "client/audio/SoundLoader.h"
#include "client/audio/SoundManager.h"
#include "client/audio/tests/AudioTestSupport.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"
#include "core/config/ProductTables.h"
#include "core/thread/WorkerRegistry.h"
#include "platform/AudioOutput.h"

namespace mrv {
namespace {

// Returns what the command printed on its standard output. The exit status from pclose is dropped
// and a failed popen gives an empty string, so a caller notices failure by looking for the text it
// expects.
std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
    return out;
}

TEST(SoundLoaderKeys, KeyIsIdTimesTwoPlusTheStreamFlag)
{
    struct Case {
        int32_t id;
        uint8_t flag;
        int64_t key;
    } cases[] = {{700, 0, 1400}, {700, 1, 1401}, {5, 0, 10}, {5, 1, 11}, {-1, 0, -2}};
    for (const Case& c : cases) {
        // Neither an audio system nor a store is needed here: Start sets the key, the id and the
        // loading state without them.
        SoundLoader loader(c.flag, nullptr);
        EXPECT_EQ(loader.GetState(), SoundLoader::kMade);
        loader.Start(nullptr, c.id);
        EXPECT_EQ(loader.GetState(), SoundLoader::kLoading);
        EXPECT_EQ(loader.GetKey(), c.key) << c.id;
        EXPECT_EQ(loader.GetId(), c.id);
    }
}

TEST(SoundLoaderKeys, SoundSevenFilesUnderFifteenStreamedAndFourteenPlain)
{
    // The same sound id gives two keys that differ by the stream flag alone, 7 * 2 + 1 = 15 and 7
    // * 2 + 0 = 14, so both forms can be filed side by side.
    SoundLoader streamed(1, nullptr), plain(0, nullptr);
    streamed.Start(nullptr, 7);
    plain.Start(nullptr, 7);
    EXPECT_EQ(streamed.GetKey(), 15);
    EXPECT_EQ(plain.GetKey(), 14);
    // Without an archive store nothing is loaded: the size is 0.
    EXPECT_EQ(plain.GetSize(), 0);
    EXPECT_EQ(plain.GetSize(), plain.GetMemorySize());
}

class SoundLoaderFiles : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the audio
    // system without checking it again.
    void SetUp() override { ASSERT_TRUE(hand.Open()); }
    AudioSystem& Audio() { return hand.audio; }
    // Loaders in the tests keep a pointer to this object's audio system. As a fixture member it
    // outlives the locals of a test body, so a loader can still return its decode job when it is
    // destroyed.
    HandSteppedAudio hand;
};

TEST_F(SoundLoaderFiles, BadHeadersAndMissingFiles)
{
    // Padding behind a header, so that a refused case fails for the field it names and not because
    // the file ends at its header.
    std::vector<uint8_t> tail(64, 0);
    auto withTail = [&](std::vector<uint8_t> head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    std::vector<uint8_t> wrongMagic = withTail(SoundFileHeader(100, 44100, 1, {}));
    wrongMagic[3] = 'B';
    // Built without the padding: the file stops after its 24 header bytes, so even the first
    // 8-byte table entry would lie outside it.
    std::vector<uint8_t> pastEnd = SoundFileHeader(100, 44100, 1, {});
    pastEnd[23] = 9;  // nine table entries, 72 bytes that are not there
    struct Case {
        const char* what;
        uint8_t flag;
        // False leaves the id out of the loader's file map, which counts as missing. An entry
        // holding a null packet means something else: the file is still pending.
        bool present;
        std::vector<uint8_t> file;
        // The state after a single Update. Both limits are inclusive: 2^24 frames at rate 192,000
        // go on to decoding, while one frame or one hertz more is refused. The track with no part
        // is refused for its empty table, since zero frames, rate and channels are accepted in a
        // track that has one part.
        int32_t state;
    } cases[] = {
        {"a missing effect", 0, false, {}, SoundLoader::kMissing},
        {"a missing track", 1, false, {}, SoundLoader::kMissing},
        {"a wrong magic", 0, true, wrongMagic, SoundLoader::kBadFile},
        {"a track with a wrong magic", 1, true, wrongMagic, SoundLoader::kBadFile},
        {"three channels", 0, true, withTail(SoundFileHeader(100, 44100, 3, {})), SoundLoader::kBadFile},
        {"no channel", 0, true, withTail(SoundFileHeader(100, 44100, 0, {})), SoundLoader::kBadFile},
        {"rate 0", 0, true, withTail(SoundFileHeader(100, 0, 1, {})), SoundLoader::kBadFile},
        {"rate above 192,000", 0, true, withTail(SoundFileHeader(100, 192001, 1, {})), SoundLoader::kBadFile},
        {"2^31 frames", 0, true, withTail(SoundFileHeader(0x80000000u, 44100, 1, {})), SoundLoader::kBadFile},
        {"2^24 + 1 frames", 0, true, withTail(SoundFileHeader((1u << 24) + 1, 44100, 1, {})), SoundLoader::kBadFile},
        {"a table past the end", 0, true, pastEnd, SoundLoader::kBadFile},
        {"a track's table past the end", 1, true, pastEnd, SoundLoader::kBadFile},
        {"a track with no part", 1, true, withTail(SoundFileHeader(0, 0, 0, {})), SoundLoader::kBadFile},
        {"a header cut short", 0, true, {'M', 'R', 'V', 'A', 0, 0}, SoundLoader::kBadFile},
        {"2^24 frames at rate 192,000", 0, true, withTail(SoundFileHeader(1u << 24, 192000, 1, {})),
         SoundLoader::kDecoding},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so a decode job still held at the end of one case goes back
        // before the next begins.
        MapLoader loader(c.flag, &Audio());
        if (c.present) (*loader.files)[9] = PacketOf(c.file);
        loader.Start(nullptr, 9);
        loader.Update(0.0f);
        EXPECT_EQ(loader.GetState(), c.state);
        EXPECT_EQ(loader.IsFailed(), c.state == SoundLoader::kMissing || c.state == SoundLoader::kBadFile);
        // This holds for the accepted file too: a valid header starts the decode, but no decoded
        // frames have been delivered yet.
        EXPECT_FALSE(loader.IsReady());
        EXPECT_TRUE(loader.GetResource()->empty());
        ASSERT_EQ(loader.asked.size(), 1u);
        // Each request is recorded as archive and group. The stream flag picks the archive, 40 for
        // tracks and 14 for effects, and the sound id is the group.
        EXPECT_EQ(loader.asked[0], std::make_pair(c.flag ? 40 : 14, 9));
        if (c.state == SoundLoader::kBadFile) {
            EXPECT_FALSE(loader.HasDecodeJob()) << "a refused file gives its decode job back";
            loader.Update(0.0f);
            EXPECT_EQ(loader.asked.size(), 1u) << "a failed loader asks for nothing more";
        }
    }
    EXPECT_EQ(Audio().Mixer()->GetDecodersInUse(), 0) << "the last loader returned its job when destroyed";
}

TEST_F(SoundLoaderFiles, FailedOnlyWhenMissingOrBadAndTheFormatComesWithTheFile)
{
    // Made, then waiting for its file: neither failed nor formatted.
    MapLoader effect(0, &Audio());
    EXPECT_FALSE(effect.IsFailed());
    // Formats are compared by address, so this asks for the shared "none" object itself and not
    // for one with equal fields.
    EXPECT_EQ(effect.GetFormat(), &SampleFormats::none);
    (*effect.files)[3] = nullptr;  // pending
    effect.Start(nullptr, 3);
    effect.Update(0.0f);
    EXPECT_EQ(effect.GetState(), SoundLoader::kLoading);
    EXPECT_FALSE(effect.IsFailed());
    EXPECT_EQ(effect.GetFormat(), &SampleFormats::none);
    // Delivered: decoding, the plain sound's format.
    std::vector<uint8_t> file = SoundFileHeader(100, 44100, 1, {});
    // The zero bytes are no Ogg data, which does not matter here: the header alone decides whether
    // the loader moves on to decoding.
    file.resize(file.size() + 64, 0);
    (*effect.files)[3] = PacketOf(file);
    effect.Update(0.0f);
    EXPECT_EQ(effect.GetState(), SoundLoader::kDecoding);
    EXPECT_FALSE(effect.IsFailed());
    EXPECT_EQ(effect.GetFormat(), SampleFormats::Mix());

    // A one-part track: loaded, the streamed format.
    MapLoader track(1, &Audio());
    // A table with one entry describes a track that is complete in its first file. Entry 0 stands
    // for that file itself, so its value names no further group and one Update is enough to reach
    // ready.
    std::vector<uint8_t> part = SoundFileHeader(0, 0, 0, {0});
    part.resize(part.size() + 256, 0x33);
    (*track.files)[5] = PacketOf(part);
    track.Start(nullptr, 5);
    track.Update(0.0f);
    EXPECT_EQ(track.GetState(), SoundLoader::kReady);
    EXPECT_FALSE(track.IsFailed());
    EXPECT_EQ(track.GetFormat(), SampleFormats::Stream());
    EXPECT_EQ(track.GetSize(), track.GetMemorySize());

    // A delivered file with a wrong magic keeps its format; a missing one never has one.
    for (const uint8_t flag : {uint8_t(0), uint8_t(1)}) {
        MapLoader bad(flag, &Audio());
        std::vector<uint8_t> wrong = file;
        wrong[3] = 'B';
        (*bad.files)[8] = PacketOf(wrong);
        bad.Start(nullptr, 8);
        bad.Update(0.0f);
        EXPECT_TRUE(bad.IsFailed());
        EXPECT_EQ(bad.GetFormat(), flag ? SampleFormats::Stream() : SampleFormats::Mix());
        // This loader has a file map of its own, so id 8, delivered to the loader above, is absent
        // here.
        MapLoader missing(flag, &Audio());
        missing.Start(nullptr, 8);
        missing.Update(0.0f);
        EXPECT_TRUE(missing.IsFailed());
        EXPECT_EQ(missing.GetFormat(), &SampleFormats::none);
    }
}

TEST_F(SoundLoaderFiles, TrackMemorySizeIsExtrapolatedFromThePartsLoaded)
{
    MapLoader loader(1, &Audio());
    // Ten parts: the leading 0 is the entry of the file that carries the table, and the other nine
    // values are the groups of the later parts.
    std::vector<uint32_t> table = {0, 71, 72, 73, 74, 75, 76, 77, 78, 79};
    std::vector<uint8_t> first = SoundFileHeader(0, 0, 0, table);
    first.resize(first.size() + 100000, 0x11);
    (*loader.files)[7] = PacketOf(first);
    (*loader.files)[71] = PacketOf(std::vector<uint8_t>(110000, 0x22));
    (*loader.files)[72] = nullptr;  // pending
    loader.Start(nullptr, 7);
    // Each Update asks for one part: first group 7, then 71, then 72, which stays pending and
    // leaves the count at two.
    loader.Update(0.0f);
    loader.Update(0.0f);
    loader.Update(0.0f);
    EXPECT_EQ(loader.PartsLoaded(), 2);
    EXPECT_EQ(loader.PartCount(), 10);
    // The average of the parts loaded times the part count: (100,000 + 110,000) / 2 * 10 =
    // 1,050,000. The first file's header and table, 24 + 10 * 8 = 104 bytes, are not counted.
    EXPECT_EQ(loader.GetMemorySize(), 1050000);
    EXPECT_EQ(loader.GetSize(), 1050000);
    EXPECT_FALSE(loader.IsReady()) << "two parts are not enough to play";
    const std::vector<std::pair<int32_t, int32_t>> asked = {{40, 7}, {40, 71}, {40, 72}};
    EXPECT_EQ(loader.asked, asked);
    // Taking the null entry out turns the pending part into a missing one. The next Update asks
    // for it again and the whole track fails, although two parts are already in.
    loader.files->erase(72);
    loader.Update(0.0f);
    EXPECT_EQ(loader.GetState(), SoundLoader::kMissing) << "a missing later part";
}

TEST_F(SoundLoaderFiles, DecodedMessagesFillTheSampleWithinItsFrames)
{
    MapLoader loader(0, &Audio());
    // Six stereo frames of capacity. The messages below offer more than that, to show that the
    // sample is never written past its end.
    std::vector<uint8_t> file = SoundFileHeader(6, 44100, 2, {});
    file.resize(file.size() + 40, 0);  // not Ogg: the decoder reports it consumed
    (*loader.files)[3] = PacketOf(file);
    loader.Start(nullptr, 3);
    loader.Update(0.0f);
    ASSERT_EQ(loader.GetState(), SoundLoader::kDecoding);
    // Consumption starts at 24 because the header counts as read, and the total of 64 is the whole
    // file, 24 + 40. The two are therefore measured on the same scale.
    EXPECT_EQ(loader.Consumed(), 24u);
    EXPECT_EQ(loader.TotalSize(), 64);
    // Builds a decoder message by hand: the kind in byte 0, the bytes used in 1 to 4, the frame
    // count in 5 to 8, the channel count in 9, then interleaved float samples from
    // kDecodedAudioHeader on.
    auto message = [](uint32_t used, uint32_t frames, uint8_t channels, const std::vector<float>& samples) {
        std::vector<uint8_t> bytes(kDecodedAudioHeader + samples.size() * 4, 0);
        bytes[0] = kDecodedAudioMessage;
        // Both counts are big-endian: 4 becomes the bytes 0, 0, 0, 4. The samples are copied below
        // in the machine's own byte order.
        for (int s = 0; s < 4; ++s) bytes[size_t(1 + s)] = uint8_t(used >> (24 - 8 * s));
        for (int s = 0; s < 4; ++s) bytes[size_t(5 + s)] = uint8_t(frames >> (24 - 8 * s));
        bytes[9] = channels;
        if (!samples.empty()) std::memcpy(bytes.data() + kDecodedAudioHeader, samples.data(), samples.size() * 4);
        return PacketOf(bytes);
    };
    // Mono into a stereo sample: both channels from channel 0.
    loader.OnDecodeResult(message(4, 2, 1, {0.25f, -0.5f}));
    // Cut short: three frames said, two there; dropped (its count still counts).
    loader.OnDecodeResult(message(4, 3, 2, {1, 1, 1, 1}));
    // Stereo, five frames into the four left: the surplus is dropped.
    loader.OnDecodeResult(message(4, 5, 2, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f}));
    // 24 + 4 + 4 + 4 = 36: the dropped message counts like the other two. Were it left out, a file
    // with one damaged message would never reach its total and would keep its decode job.
    EXPECT_EQ(loader.Consumed(), 36u);
    EXPECT_TRUE(loader.GetResource()->empty()) << "six frames are not enough to play";
    // The decoder's own report of the 40 bytes completes the file.
    ASSERT_TRUE(WaitUntil([&] {
        // Hands the decode worker's waiting messages to the loader on this thread. The messages
        // made by hand have already counted 12 bytes, so the decoder's 40 take the count from 36
        // to 76, past the total of 64, and the file still completes.
        WorkerRegistry::Instance().RunCallbacks();
        loader.Update(0.0f);
        return loader.TotalSize() == -1;
    }, 10000));
    // A fully consumed file is ready however short it is; the playable threshold matters only
    // while more frames are still to come.
    ASSERT_EQ(loader.GetState(), SoundLoader::kReady);
    EXPECT_FALSE(loader.HasDecodeJob());
    const MixerSample& sample = *(*loader.GetResource())[0];
    ASSERT_EQ(sample.GetFilledFrames(0), 6u);
    // Frames 0 and 1 come from the mono message, the same in both channels. Frames 2 to 5 are the
    // pairs (0.1, 0.2) to (0.7, 0.8), and the fifth pair, (0.9, 1.0), has no room. The values are
    // copied without arithmetic, so exact comparison holds.
    const float want[2][6] = {{0.25f, -0.5f, 0.1f, 0.3f, 0.5f, 0.7f}, {0.25f, -0.5f, 0.2f, 0.4f, 0.6f, 0.8f}};
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(sample.GetChannelData(c)[k], want[c][k]) << c << " " << k;
}

// The standard content: served sounds.
class ServedSounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start({}, MRV_CONTENT_STANDARD_DIR));
        harness = std::make_unique<test::StoreWithWorker>(server);
        // Waits for the master index, so that a test's first request does not depend on how
        // quickly the server answered.
        ASSERT_TRUE(harness->TickUntil([&] { return harness->store->GetMasterIndex() != nullptr; }));
        ASSERT_TRUE(hand.Open());
    }
    void TearDown() override
    {
        // The store goes first, while the server it was built on is still running. Loaders made in
        // a test hold a plain pointer to the store, but they are locals of the test body and are
        // already gone.
        harness.reset();
        for (const std::string& f : temporaries) std::remove(f.c_str());
    }
    // Fetches a whole file through the store, ticking until the request is no longer pending.
    // Failure or a timeout gives an empty vector, so callers check the size before they index into
    // it.
    std::vector<uint8_t> File(int32_t archive, int32_t group)
    {
        std::shared_ptr<PacketT> file;
        const ArchiveInfo& info = *harness->archives->Get(uint32_t(archive));
        const ArchiveStatus* status = nullptr;
        EXPECT_TRUE(harness->TickUntil([&] {
            status = harness->store->GetFile(file, info, uint32_t(group), 0, info.requestClass, true, false, false);
            return status != ArchiveStatus::Pending;
        }));
        if (status != ArchiveStatus::Ready || !file) return {};
        return std::vector<uint8_t>(file->Data(), file->Data() + file->Size());
    }
    std::string Temporary(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // The process id keeps test processes running side by side from writing to the same path.
        const std::string path = ::testing::TempDir() + name + "_" + std::to_string(getpid());
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before a command line tool opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        temporaries.push_back(path);
        return path;
    }
    void Tick()
    {
        harness->Tick();
        hand.Step();
    }

    // Declared before the harness, which is built from it, so that it is also destroyed after it.
    test::ContentServerProcess server;
    std::unique_ptr<test::StoreWithWorker> harness;
    HandSteppedAudio hand;
    std::vector<std::string> temporaries;
};

TEST_F(ServedSounds, AnEffectDecodesToOggdecsSamples)
{
    const std::vector<uint8_t> file = File(14, 1);
    ASSERT_GT(file.size(), 24u);
    // The frame count is big-endian in bytes 8 to 11 of the header. An effect has no part table,
    // so its Ogg data follows straight after byte 23.
    const uint32_t headerFrames = uint32_t(file[8]) << 24 | uint32_t(file[9]) << 16 | uint32_t(file[10]) << 8 | file[11];
    const std::vector<uint8_t> ogg(file.begin() + 24, file.end());
    const std::string oggPath = Temporary("effect1.ogg", ogg);
    const std::string rawPath = oggPath + ".raw";
    // Listed before oggdec runs, so the file is removed even if an assertion below ends the test.
    // Removing a path that was never written does no harm.
    temporaries.push_back(rawPath);
    ASSERT_EQ(std::system(("oggdec -Q -R -b 16 -e 0 -s 1 -o " + rawPath + " " + oggPath).c_str()), 0);
    const std::vector<uint8_t> raw = ReadTestFile(rawPath);
    ASSERT_EQ(raw.size(), size_t(headerFrames) * 2) << "oggdec's frames (mono 16-bit)";
    const std::string info = RunCommand("ogginfo " + oggPath);
    const size_t at = info.find("Playback length: ");
    // Also catches an ogginfo that could not be run, since its output would then be empty.
    ASSERT_NE(at, std::string::npos) << info;
    int minutes = 0;
    double seconds = 0;
    ASSERT_EQ(std::sscanf(info.c_str() + at, "Playback length: %dm:%lfs", &minutes, &seconds), 2);
    // The tolerance of 0.0015 s is about 66 frames at 44,100.
    EXPECT_NEAR(minutes * 60 + seconds, headerFrames / 44100.0, 0.0015) << "ogginfo's length is the header's";

    SoundLoader loader(0, &hand.audio);
    loader.Start(harness->store.get(), 1);
    bool sawPlayable = false;
    ASSERT_TRUE(WaitUntil([&] {
        Tick();
        loader.Update(0.0f);
        if (loader.GetState() == SoundLoader::kReady && !sawPlayable) {
            sawPlayable = true;
            EXPECT_GT((*loader.GetResource())[0]->GetFilledFrames(0), SoundLoader::kPlayableFrames);
        }
        if (loader.GetState() == SoundLoader::kDecoding) {
            EXPECT_TRUE(loader.HasDecodeJob());
            EXPECT_TRUE(loader.GetResource()->empty()) << "not ready while below 14,337 frames";
        }
        // Ready alone does not end the wait: a long effect becomes ready once enough of it can be
        // played, while the rest is still decoding. A total size of -1 says that the whole file
        // has been consumed.
        return loader.TotalSize() == -1 && loader.GetState() == SoundLoader::kReady;
    }, 20000));
    EXPECT_TRUE(sawPlayable);
    EXPECT_FALSE(loader.HasDecodeJob()) << "the job is returned once every byte is consumed";
    EXPECT_EQ(hand.audio.Mixer()->GetDecodersInUse(), 0);
    EXPECT_EQ(loader.Consumed(), uint32_t(file.size()));
    ASSERT_EQ(loader.GetResource()->size(), 1u);
    const MixerSample& sample = *(*loader.GetResource())[0];
    EXPECT_EQ(sample.GetCapacityFrames(), headerFrames);
    EXPECT_EQ(sample.GetFilledFrames(0), headerFrames);
    EXPECT_EQ(sample.GetChannelCount(), 1u);
    EXPECT_EQ(sample.GetRate(), 44100u);
    // One 4-byte float for each frame of the single channel.
    EXPECT_EQ(loader.GetMemorySize(), int32_t(headerFrames * 4));
    const float* data = sample.GetChannelData(0);
    double worst = 0;
    for (uint32_t k = 0; k < headerFrames; ++k) {
        // The raw samples are little-endian, and the cast restores the sign: bytes 0x00 0x80 give
        // 0x8000, which is -32768 and scales to -1.0.
        const int16_t want = int16_t(raw[2 * k] | raw[2 * k + 1] << 8);
        worst = std::max(worst, std::fabs(double(data[k]) - want / 32768.0));
    }
    // About 98 steps of a 16-bit sample, which leaves room for rounding and decoder differences
    // but not for a shifted or missing frame in audible sound.
    EXPECT_LT(worst, 0.003);
}

// A sound manager's effect voice on the real "MixerWorker" thread starts once 14,337 frames are
// decoded and plays on while the rest decodes. The decoder's messages are held back and handed
// to the registry a few at a time, kept ahead of what was played, so the voice is heard before
// the decode ends; the test drains the output in the device's place. What plays is oggdec's
// decode.
TEST_F(ServedSounds, AnEffectPlaysWhileItDecodesAsOggdecDecodesIt)
{
    const std::vector<uint8_t> file = File(14, 1);
    ASSERT_GT(file.size(), 24u);
    const uint32_t headerFrames =
        uint32_t(file[8]) << 24 | uint32_t(file[9]) << 16 | uint32_t(file[10]) << 8 | file[11];
    ASSERT_EQ(file[19], 1) << "a mono effect";
    const std::string oggPath = Temporary("playing1.ogg", std::vector<uint8_t>(file.begin() + 24, file.end()));
    const std::string rawPath = oggPath + ".raw";
    temporaries.push_back(rawPath);
    ASSERT_EQ(std::system(("oggdec -Q -R -b 16 -e 0 -s 1 -o " + rawPath + " " + oggPath).c_str()), 0);
    const std::vector<uint8_t> raw = ReadTestFile(rawPath);
    ASSERT_EQ(raw.size(), size_t(headerFrames) * 2);

    std::mutex heldLock;
    // Each message is kept with the worker it came from, because the registry is given both, and
    // the queue keeps them in order of arrival. The sinks fill it and the test's thread empties
    // it, hence the lock.
    std::deque<std::pair<VorbisWorker*, std::shared_ptr<PacketT>>> held;
    // The sound manager below opens an audio system of its own, so the fixture's is closed first.
    hand.audio.Close();
    // Declared after the lock and the queue, so it is destroyed before them; the sinks installed
    // below refer to both.
    SoundManager sound(harness->store.get(), nullptr, {}, {}, {});
    ASSERT_TRUE(sound.StartAudio());
    AudioQueueMixer& mixer = *sound.Audio().Mixer();
    ASSERT_TRUE(mixer.Core()->Worker()->IsStarted()) << "the mixing thread runs";
    // With the queue stopped the device takes no buffers. Otherwise some could be played before
    // DrainOutput collects them, and the recording would have gaps.
    platform::AudioQueueStop(mixer.Queue(), true);
    for (int32_t i = 0; i < AudioMixer::kDecoderCount; ++i) {
        VorbisWorker* worker = mixer.Decoder(i).Worker();
        // Installed before anything is played, so no decode message gets past the queue. The
        // worker pointer is captured by value because it changes with each turn of the loop.
        worker->SetResultSink([&heldLock, &held, worker](std::shared_ptr<PacketT> message) {
            std::lock_guard<std::mutex> lock(heldLock);
            held.emplace_back(worker, std::move(message));
        });
    }
    const auto passOne = [&] {
        std::lock_guard<std::mutex> lock(heldLock);
        if (held.empty()) return;
        WorkerRegistry::Instance().PostCallback(held.front().first, std::move(held.front().second));
        held.pop_front();
    };

    // One play at full volume and rate 256, with no range limit and for any area, so that the
    // expected output depends only on the samples, the panning and the bus volume.
    SoundVoice* voice = sound.Play(&sound, 8, 1, 1, 255, 6, SoundManager::kRangeUnlimited, 0, 0, Vector3(), -1, 256,
                                   false);
    ASSERT_NE(voice, nullptr);
    // Holds the loader beyond the voice's own use of it, so its counters can still be read after
    // the voice is done.
    const std::shared_ptr<SoundLoader> loader = voice->sound;
    voice->Play();
    std::vector<int16_t> played;
    uint32_t filledAtStart = 0;
    bool started = false;
    ASSERT_TRUE(WaitUntil([&] {
        // Before the start one message a poll; then eight whenever the decode is less than 12,000
        // frames ahead of the output (the mixer runs at most 7,168 frames ahead of it).
        const uint32_t filled = started ? (*loader->GetResource())[0]->GetFilledFrames(0) : 0;
        for (int n = 0; n < (!started ? 1 : filled < played.size() / 2 + 12000 ? 8 : 0); ++n) passOne();
        harness->Tick();
        sound.Update(0.02f);
        if (!started && voice->state == SoundVoice::kStatePlaying) {
            started = true;
            filledAtStart = (*loader->GetResource())[0]->GetFilledFrames(0);
            EXPECT_NE(loader->TotalSize(), -1) << "still decoding";
        }
        if (started) DrainOutput(mixer, &played);
        // The mixer runs ahead of the output, so a finished voice may still have frames waiting to
        // be drained. The extra 8,192 frames cover the silence in front and the 1,024 frames
        // checked behind the effect.
        return started && voice->state == SoundVoice::kStateDone && played.size() / 2 > headerFrames + 8192;
    }, 60000));
    EXPECT_GT(filledAtStart, SoundLoader::kPlayableFrames);
    EXPECT_LT(filledAtStart, headerFrames - 8192) << "the voice starts well before the decode ends";
    EXPECT_EQ(loader->TotalSize(), -1);
    EXPECT_EQ(loader->Consumed(), uint32_t(file.size()));

    // Whole silent buffers come first (drained before the voice's frames reached them), then the
    // effect on both sides at gain cos(pi / 4) x the bus's volume, then silence.
    size_t from = 0;
    // Skips whole buffers of 1,024 frames, both sides at once. A buffer with any sound in it ends
    // the search, so quiet samples at the effect's start in that buffer stay part of the
    // comparison.
    while (from + 1024 <= played.size() / 2 &&
           std::all_of(played.begin() + from * 2, played.begin() + (from + 1024) * 2, [](int16_t v) { return v == 0; }))
        from += 1024;
    // Guards the loops below, which read up to 1,024 frames past the end of the effect.
    ASSERT_GE(played.size() / 2, from + headerFrames + 1024);
    // cos(pi / 4) is about 0.7071, so a raw sample of 16384, or 0.5, is expected at 0.3536 times
    // the bus volume on each side.
    const double scale = std::cos(0.7853981633974483) * sound.Audio().FindBus(6)->GetEffectiveVolume();
    double worst = 0;
    for (uint32_t k = 0; k < headerFrames; ++k) {
        const double want = scale * int16_t(raw[2 * k] | raw[2 * k + 1] << 8) / 32768.0;
        for (size_t side = 0; side < 2; ++side)
            worst = std::max(worst, std::fabs(played[(from + k) * 2 + side] / 32767.0 - want));
    }
    EXPECT_LT(worst, 0.003);
    for (size_t k = from + headerFrames; k < from + headerFrames + 1024; ++k)
        EXPECT_EQ(played[k * 2], 0) << "played once: " << k - from - headerFrames;
}

TEST_F(ServedSounds, TracksArriveOnePartPerUpdate)
{
    const std::vector<uint8_t> first = File(40, 701);
    // 64 bytes are the 24-byte header and five table entries of 8 bytes; the first part's sound
    // data starts right behind them.
    ASSERT_GE(first.size(), 64u);
    ASSERT_EQ(first[23], 5) << "track 701 has five parts";
    std::vector<uint8_t> whole(first.begin() + 64, first.end());
    std::vector<int32_t> groups;
    // Starts at 1 because entry 0 belongs to the file already fetched. The group is the second
    // big-endian word of an entry: for part 1 it is at 24 + 8 + 4 = 36.
    for (int j = 1; j < 5; ++j) {
        const size_t at = 24 + 8 * size_t(j) + 4;
        groups.push_back(int32_t(first[at]) << 24 | int32_t(first[at + 1]) << 16 | int32_t(first[at + 2]) << 8 |
                         first[at + 3]);
        const std::vector<uint8_t> part = File(40, groups.back());
        ASSERT_FALSE(part.empty());
        whole.insert(whole.end(), part.begin(), part.end());
    }
    SoundLoader loader(1, &hand.audio);
    loader.Start(harness->store.get(), 701);
    std::vector<std::pair<int32_t, bool>> seen;  // (state, ready) as each part comes in
    size_t parts = 0;
    ASSERT_TRUE(WaitUntil([&] {
        Tick();
        loader.Update(0.0f);
        // PartsLoaded falls back to 0 when the last part is in, so the part count stands in for it
        // once the track is ready. Otherwise the step from four to five would look like a drop to
        // zero.
        const size_t now = size_t(loader.GetState() == SoundLoader::kReady ? loader.PartCount() : loader.PartsLoaded());
        if (now != parts) {
            EXPECT_EQ(now, parts + 1) << "one part per update";
            parts = now;
            seen.emplace_back(loader.GetState(), loader.IsReady());
        }
        return loader.GetState() == SoundLoader::kReady || loader.IsFailed();
    }, 20000));
    // The track can be played from its third part on, while its state is still that of loading;
    // the state changes to ready only with the fifth.
    const std::vector<std::pair<int32_t, bool>> want = {
        {0, false}, {0, false}, {0, true}, {0, true}, {4, true}};
    EXPECT_EQ(seen, want);
    std::vector<uint8_t> got;
    for (const auto& part : *loader.GetResource()) {
        EXPECT_TRUE(part->IsEncoded());
        got.insert(got.end(), part->Bytes(), part->Bytes() + part->ChannelBytes());
    }
    EXPECT_EQ(got, whole) << "part 0 from byte 24 + 40, the others whole";
    const std::string oggPath = Temporary("track701.ogg", got);
    EXPECT_EQ(std::system(("oggdec -Q -o /dev/null " + oggPath).c_str()), 0) << "the parts are one Ogg stream";
    EXPECT_EQ(loader.PartsLoaded(), 0) << "reset when the last part is in";
    // The division drops the remainder before the multiplication, so the size can be up to 4 bytes
    // short: 1,003 bytes in five parts would give 5 * 200 = 1,000.
    EXPECT_EQ(loader.GetMemorySize(), 5 * (int32_t(got.size()) / 5)) << "extrapolated again once complete";
}

TEST_F(ServedSounds, ASeventhEffectWaitsForADecodeJob)
{
    ASSERT_FALSE(File(14, 1).empty());
    ASSERT_FALSE(File(14, 2).empty());
    // Held by pointer so that one loader can be destroyed on its own, which is how a decode job is
    // freed below.
    std::vector<std::unique_ptr<SoundLoader>> loaders;
    for (int i = 0; i < AudioMixer::kDecoderCount + 1; ++i) {
        loaders.push_back(std::make_unique<SoundLoader>(0, &hand.audio));
        loaders.back()->Start(harness->store.get(), 1 + i % 2);
    }
    // The files are in memory now; no decode result is delivered meanwhile.
    ASSERT_TRUE(WaitUntil([&] {
        // The loaders are updated in order, so the earlier ones take the jobs and the last finds
        // none left. Those already decoding are left alone and no callbacks are run, so none of
        // them can finish and give its job back.
        for (auto& l : loaders)
            if (l->GetState() == SoundLoader::kLoading) l->Update(0.0f);
        int decoding = 0;
        for (auto& l : loaders) decoding += l->GetState() == SoundLoader::kDecoding;
        return decoding == AudioMixer::kDecoderCount;
    }, 20000));
    EXPECT_EQ(loaders.back()->GetState(), SoundLoader::kLoading);
    // Destroying a loader in mid-decode returns its job. The waiting loader has not failed; it
    // simply tries again on its next Update.
    loaders.front().reset();
    ASSERT_TRUE(WaitUntil([&] {
        loaders.back()->Update(0.0f);
        return loaders.back()->GetState() != SoundLoader::kLoading;
    }, 20000));
    EXPECT_EQ(loaders.back()->GetState(), SoundLoader::kDecoding);
}

}  // namespace
}  // namespace mrv
