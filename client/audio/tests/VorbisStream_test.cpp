// Ogg Vorbis streaming through the hand-stepped mixer and the real decoder threads: streams that
// oggenc made and sounds.py cut at page boundaries, played alone against stream_model.py's mix of
// oggdec's decode; loops, the block backlog, bad streams, the decoder slots, late messages and
// the message layout.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client/audio/tests/AudioTestSupport.h"
#include "core/thread/WorkerRegistry.h"

namespace mrv {
namespace {

// Sends Ogg Vorbis data through the decoder workers and checks both the sound that comes out and
// the tasks and messages on the way. A script writes each stream to a temporary directory; its
// pieces become encoded samples that a channel submits in order to a borrowed decoder. Workers
// decode on their own threads, but their messages reach a channel only when the test runs the
// registry's callbacks, so a loop that waits for sound must deliver, step and drain by itself. The
// last test leaves the mixer out: it calls a worker directly and reads its raw messages.
std::shared_ptr<MixerSample> Chunk(const std::vector<uint8_t>& bytes)
{
    auto chunk = std::make_shared<MixerSample>(MixerSample::Encoded{}, uint32_t(bytes.size()), SampleFormats::Stream());
    chunk->Append(bytes.data(), 0, uint32_t(bytes.size()));
    return chunk;
}

// The chunks joined in order are the same bytes as the whole stream, and the worker test relies on
// this when it cuts the whole by the chunks' sizes. The directory stays on disk until a test or
// the fixture removes it.
struct Stream {
    std::string dir;
    std::shared_ptr<SoundResource> chunks = std::make_shared<SoundResource>();
    std::vector<uint8_t> whole;
};

Stream MakeStream(const std::string& name, int channels, double seconds, int chunkBytes)
{
    Stream stream;
    // The process id keeps test processes running side by side apart, and the name keeps the
    // streams of one process apart.
    stream.dir = ::testing::TempDir() + "stream_" + name + "_" + std::to_string(getpid());
    const std::string command = "python3 " MRV_TEST_SOURCE_DIR "/../../tools/contentpack/standard/sounds.py stream " +
                                stream.dir + " --channels " + std::to_string(channels) + " --seconds " +
                                std::to_string(seconds) + " --chunk-bytes " + std::to_string(chunkBytes);
    // A failure here leaves the stream without its chunks, so several tests assert the chunk count
    // before they play it.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream listing(stream.dir + "/chunks.txt");
    std::string file;
    while (listing >> file) stream.chunks->push_back(Chunk(ReadTestFile(stream.dir + "/" + file)));
    stream.whole = ReadTestFile(stream.dir + "/stream.ogg");
    return stream;
}

class Streaming : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(hand.Open());
        // The three output buffers hold silence, so each later one is filled only after a drain.
        hand.Step(3);
    }
    void TearDown() override
    {
        // A directory is listed once for each Play of its stream, seven times in the slot test; rm
        // -rf also succeeds on a path that is already gone.
        for (const std::string& dir : dirs) std::system(("rm -rf " + dir).c_str());
    }
    void Step() { hand.Step(); }
    uint32_t Drain(std::vector<int16_t>* into = nullptr) { return hand.Drain(into); }
    uint32_t MasterFrames() { return audio.Mixer()->Core()->Master()->mixBuffer->GetFilledFrames(0); }
    // Until this runs, decoded blocks and progress messages wait in the registry. The late-message
    // tests use that gap to release a channel while its messages are still undelivered.
    static void Deliver() { WorkerRegistry::Instance().RunCallbacks(); }
    // Also notes the stream's directory for TearDown; a stream that is never played here must be
    // noted or removed by the test. The loops value counts repeats: 0 plays once, 1 plays twice.
    MixerChannel* Play(const Stream& stream, float gain, float pan, int32_t loops)
    {
        dirs.push_back(stream.dir);
        return hand.Play(stream.chunks, SampleFormats::Stream(), 6, gain, 1.0f, pan, loops, MixerChannel::kTypeMusic);
    }
    // Delivers, steps and drains until the channel has finished and six more buffers are out.
    std::vector<int16_t> PlayToEnd(MixerChannel* channel)
    {
        std::vector<int16_t> played;
        int tail = 0;
        // The limit keeps a stream that never finishes from hanging the run. The check after the
        // loop then fails, and the sound collected so far is returned.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (tail < 6 && std::chrono::steady_clock::now() < end) {
            Deliver();
            Step();
            // The last of the sound may still be on its way through the buffers when the channel
            // finishes, so six more are collected.
            if (channel->GetState() == MixerChannel::kFinished) {
                Drain(&played);
                ++tail;
            } else if (MasterFrames() >= 1024) {
                // Drained only when 1024 mixed frames are there, so that a slow decoder does not
                // leave a gap in the collected sound that the model's mix does not have.
                Drain(&played);
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        EXPECT_EQ(channel->GetState(), MixerChannel::kFinished);
        return played;
    }
    // Whether the output is the stream alone as stream_model.py mixes oggdec's decode of it.
    static bool PlayedAlone(const Stream& stream, float gain, float pan, const std::vector<int16_t>& played)
    {
        const std::string path = stream.dir + "/played.s16";
        // The size is doubled because a sample has two bytes. The unnamed stream closes the file
        // at the end of this statement, so the samples are on disk before the script reads them.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(played.data()), played.size() * 2);
        const std::string command = "python3 " MRV_TEST_SOURCE_DIR "/tests/stream_model.py compare " + stream.dir +
                                    "/stream.ogg " + std::to_string(gain) + " " + std::to_string(pan) + " " + path;
        // The script's exit status is the verdict, 0 for a match. Gain and pan must be those the
        // stream was played with.
        return std::system(command.c_str()) == 0;
    }
    int32_t StreamsBegun()
    {
        int32_t begun = 0;
        // Summed over all decoders because the stream may have been given to any of them.
        for (int32_t i = 0; i < AudioMixer::kDecoderCount; ++i) begun += audio.Mixer()->Decoder(i).Worker()->StreamsBegun();
        return begun;
    }

    HandSteppedAudio hand;
    // Refers into the object above it, so it has to stay declared after it.
    AudioSystem& audio = hand.audio;
    std::vector<std::string> dirs;
};

TEST_F(Streaming, AStreamPlayedAloneMatchesOggdecsDecode)
{
    struct Case {
        const char* name;
        int channels;
        float gain, pan;
    } cases[] = {{"mono", 1, 0.8f, -0.3f}, {"stereo", 2, 0.9f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest has already run SetUp once; each case runs it again to open the audio and put down
        // three silent buffers before its own sound.
        SetUp();
        const Stream stream = MakeStream(c.name, c.channels, 2.5, 3000);
        ASSERT_GE(stream.chunks->size(), 3u) << "the stream is cut into several chunks";
        MixerChannel* channel = Play(stream, c.gain, c.pan, 0);
        const std::vector<int16_t> played = PlayToEnd(channel);
        EXPECT_TRUE(PlayedAlone(stream, c.gain, c.pan, played));
        // Released so that the next case's stream really plays alone.
        channel->Release();
    }
}

TEST_F(Streaming, ThreeChunksLoopedOnceGoOutTwiceThenTheChannelFinishes)
{
    const Stream stream = MakeStream("loop", 2, 1.5, 9500);
    // The expected submissions below hold only for exactly three chunks, which 9500 bytes a chunk
    // gives for this stream.
    ASSERT_EQ(stream.chunks->size(), 3u);
    MixerChannel* channel = Play(stream, 0.5f, 0.0f, 1);
    std::vector<int32_t> submitted;
    int32_t next = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (channel->GetState() == MixerChannel::kPlaying && std::chrono::steady_clock::now() < end) {
        Deliver();
        Step();
        if (channel->NextChunk() != next) {
            // The index moves past a chunk when it is submitted, so a step from 0 to 1 records
            // chunk 0. Going from 3 back to 0 is the loop's wrap and records nothing; the expected
            // list needs that wrap to show up in a step of its own.
            if (channel->NextChunk() > next) submitted.push_back(channel->NextChunk() - 1);
            next = channel->NextChunk();
        }
        Drain();
    }
    EXPECT_EQ(channel->GetState(), MixerChannel::kFinished);
    EXPECT_EQ(submitted, (std::vector<int32_t>{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(StreamsBegun(), 1) << "the second chunk 0 is a continue-stream task";
}

TEST_F(Streaming, FiftyQueuedBlocksHoldTheNextChunkUntilFortyNineRemain)
{
    // Chunks this large make the first one alone decode to more than fifty blocks, with a second
    // one left to hold back.
    const Stream stream = MakeStream("backlog", 2, 3.0, 30000);
    ASSERT_GE(stream.chunks->size(), 2u);
    MixerChannel* channel = Play(stream, 0.5f, 0.0f, 0);
    Step();  // the stream starts: chunk 0
    ASSERT_EQ(channel->NextChunk(), 1);
    size_t queued = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            Deliver();
            const size_t now = channel->QueuedBlocks();
            // No step runs here, so no block is used up and the count can only grow. Two looks in
            // a row with the same count, at least 51, are taken as the end of chunk 0's decoding.
            const bool settled = now == queued && now >= 51;
            queued = now;
            if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(30));
            return settled;
        },
        10000))
        << "chunk 0 decodes to more than fifty blocks: " << queued;
    bool submitted = false;
    for (int step = 0; step < 400 && !submitted; ++step) {
        Step();
        // Messages are not delivered in this loop, so blocks of the second chunk cannot raise the
        // count. Going from 51 to 50 must submit nothing; the step that leaves 49 submits chunk 1
        // and moves the index to 2.
        const size_t after = channel->QueuedBlocks();
        if (channel->NextChunk() == 1) {
            EXPECT_GE(after, 50u) << step;
        } else {
            EXPECT_EQ(channel->NextChunk(), 2);
            EXPECT_EQ(after, 49u) << "submitted once 49 remain";
            submitted = true;
        }
        Drain();
    }
    EXPECT_TRUE(submitted);
}

TEST_F(Streaming, RandomBytesEndTheChannel)
{
    // A fixed seed gives the same noise in every run.
    std::mt19937 random(11);
    std::vector<uint8_t> noise(3000);
    for (uint8_t& b : noise) b = uint8_t(random());
    Stream stream;
    stream.chunks->push_back(Chunk(noise));
    stream.chunks->push_back(Chunk(noise));
    MixerChannel* channel = Play(stream, 0.5f, 0.0f, 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            Deliver();
            Step();
            Drain();
            return channel->GetState() != MixerChannel::kPlaying;
        },
        10000));
    // The wait ends on any state other than playing, so the finished state needs its own check.
    EXPECT_EQ(channel->GetState(), MixerChannel::kFinished);
}

TEST_F(Streaming, ASeventhStreamWaitsForAFreeSlotAndLateMessagesAreDropped)
{
    const Stream stream = MakeStream("slots", 2, 1.0, 3000);
    std::vector<MixerChannel*> channels;
    for (int i = 0; i < 7; ++i) channels.push_back(Play(stream, 0.3f, 0.0f, -1));
    // Decoders are lent during the step, not by Play, and in the order the channels were started.
    // The seventh channel is not ended for lack of one.
    Step();
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(channels[size_t(i)]->HasDecoder()) << i;
    EXPECT_FALSE(channels[6]->HasDecoder());
    EXPECT_EQ(audio.Mixer()->GetDecodersInUse(), 6);
    // The first channel's decoder goes on posting after the release: nothing reaches the channel.
    ASSERT_TRUE(WaitUntil([&] { return WorkerRegistry::Instance().CallbackCount() > 0; }, 5000));
    // Released while messages are known to be waiting and before they are delivered; in the other
    // order the queue would be empty and nothing would be tested.
    channels[0]->Release();
    Deliver();
    EXPECT_EQ(channels[0]->QueuedBlocks(), 0u);
    EXPECT_EQ(channels[0]->GetState(), MixerChannel::kIdle);
    Step();
    EXPECT_TRUE(channels[6]->HasDecoder()) << "the freed slot is taken at the next step";
    EXPECT_FALSE(channels[0]->HasDecoder());
    // Channel 0 is released a second time here, and the count must still end at 0.
    for (MixerChannel* channel : channels) channel->Release();
    EXPECT_EQ(audio.Mixer()->GetDecodersInUse(), 0);
}

// A slot freed mid-stream still holds its stream's late messages when the next borrower takes
// it (before the main thread delivers them): the borrower gets its own stream's messages only.
TEST_F(Streaming, AFreedSlotsLateMessagesNeverReachItsNextBorrower)
{
    struct Case {
        const char* what;
        bool effect;
    } cases[] = {{"a stream takes the slot", false}, {"an effect loader takes the slot", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const Stream old = MakeStream(c.effect ? "late_old_e" : "late_old_s", 1, 2.5, 3000);
        // The new stream differs from the old one in channels or length, so a stray block of the
        // old one would show in the comparison.
        const Stream next =
            MakeStream(c.effect ? "late_new_e" : "late_new_s", c.effect ? 1 : 2, c.effect ? 1.0 : 2.5, 3000);
        // Noted by hand because the effect case never passes this stream to Play.
        dirs.push_back(next.dir);
        MixerChannel* first = Play(old, 0.8f, 0.0f, 0);
        Step();
        ASSERT_TRUE(first->HasDecoder());
        ASSERT_TRUE(WaitUntil([&] { return WorkerRegistry::Instance().CallbackCount() > 0; }, 5000));
        // Nothing is delivered between the wait and this release, so the old stream's messages are
        // still queued when the slot changes hands.
        first->Release();
        if (!c.effect) {
            MixerChannel* channel = Play(next, 0.9f, 0.0f, 0);
            // This step lends the freed slot again; the old messages are first delivered inside
            // PlayToEnd, when the new stream already owns the decoder.
            Step();
            ASSERT_TRUE(channel->HasDecoder()) << "the freed slot";
            const std::vector<int16_t> played = PlayToEnd(channel);
            EXPECT_TRUE(PlayedAlone(next, 0.9f, 0.0f, played));
            channel->Release();
            continue;
        }
        // The effect file: a one-second mono header, no table, then the Ogg stream.
        std::vector<uint8_t> file = SoundFileHeader(44100, 44100, 1, {});
        file.insert(file.end(), next.whole.begin(), next.whole.end());
        MapLoader loader(0, &audio);
        (*loader.files)[5] = PacketOf(file);
        loader.Start(nullptr, 5);
        loader.Update(0.0f);
        ASSERT_EQ(loader.GetState(), SoundLoader::kDecoding);
        // The loader needs both calls: the callbacks bring in the worker's messages and Update
        // acts on them. A total size of -1 marks the end of the load.
        ASSERT_TRUE(WaitUntil([&] {
            Deliver();
            loader.Update(0.0f);
            return loader.TotalSize() == -1;
        }, 20000));
        // The count covers the header as well as the Ogg data. Any old message that got through
        // would add its own bytes and push it over the file's size.
        EXPECT_EQ(loader.Consumed(), uint32_t(file.size())) << "the effect's own bytes, counted once";
        const std::string rawPath = next.dir + "/decoded.raw";
        // Asks for headerless signed 16-bit samples, low byte first, so one second of mono is
        // 44100 * 2 = 88200 bytes.
        const std::string decode = "oggdec -Q -R -b 16 -e 0 -s 1 -o " + rawPath + " " + next.dir + "/stream.ogg";
        ASSERT_EQ(std::system(decode.c_str()), 0);
        const std::vector<uint8_t> raw = ReadTestFile(rawPath);
        ASSERT_EQ(raw.size(), 44100u * 2);
        const MixerSample& sample = *(*loader.GetResource())[0];
        // Each byte pair is joined and cast to int16_t, so FF FF gives 65535 and then -1, and is
        // divided by 32768 to match the float samples. The limit of 0.003 is about 98 steps of a
        // 16-bit sample.
        double worst = 0;
        for (uint32_t k = 0; k < 44100; ++k)
            worst = std::max(worst, std::fabs(double(sample.GetChannelData(0)[k]) -
                                              int16_t(raw[2 * k] | raw[2 * k + 1] << 8) / 32768.0));
        EXPECT_LT(worst, 0.003) << "oggdec's decode of the effect";
    }
}

TEST(VorbisWorkerTest, MessagesCountEveryByteAndCarryTheFramesInterleaved)
{
    const Stream stream = MakeStream("messages", 2, 1.0, 3000);
    // No fixture cleans up here, and the bytes are already in memory.
    std::system(("rm -rf " + stream.dir).c_str());
    struct Case {
        const char* what;
        bool validStream;
        bool cutLast;  // the last chunk ends inside a page: its tail holds no whole packet
    } cases[] = {{"oggenc's stream", true, false}, {"random bytes", false, false}, {"a cut last page", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = stream.whole;
        // Reversing keeps the length but destroys the page headers, so the worker finds no stream
        // to open.
        if (!c.validStream) std::reverse(bytes.begin(), bytes.end());
        VorbisWorker worker;
        std::vector<std::shared_ptr<PacketT>> messages;
        worker.SetResultSink([&](std::shared_ptr<PacketT> message) { messages.push_back(std::move(message)); });
        // The stream as tasks: begin-stream with the first chunk, then a continue per chunk.
        size_t from = 0;
        const size_t parts = stream.chunks->size();
        for (size_t part = 0; part < parts; ++part) {
            size_t length = (*stream.chunks)[part]->ChannelBytes();
            // Halving only the last part makes the running offset end short of the whole stream;
            // the byte count below is compared with that offset, not with the stream's size.
            if (c.cutLast && part + 1 == parts) length /= 2;
            const size_t to = from + length;
            // The extra byte in front holds the task's kind.
            auto task = std::make_shared<PacketT>(to - from + 1);
            task->Data()[0] = part == 0 ? kBeginStreamTask : kContinueStreamTask;
            std::memcpy(task->Data() + 1, bytes.data() + from, to - from);
            worker.ProcessTask(task);
            if (part == 0) {
                EXPECT_EQ(worker.HasDecoder(), c.validStream);
            }
            worker.OnTick(0, 0.004f);
            from = to;
        }
        uint64_t consumed = 0;
        uint64_t frames = 0;
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.front()->Size(), 1u);
        EXPECT_EQ(messages.front()->Data()[0], kStreamFenceMessage) << "the begin-stream's fence comes first";
        for (const std::shared_ptr<PacketT>& message : messages) {
            PacketT& in = *message;
            // Each read moves on through the message, so the reads below must keep the order of
            // the fields: kind, consumed bytes, then for audio the frames, channels and rate.
            const uint8_t kind = in.ReadU8();
            if (kind == kStreamFenceMessage) {
                EXPECT_EQ(message, messages.front()) << "one begin-stream, one fence";
                continue;
            }
            consumed += in.ReadU32();
            if (kind == kProgressMessage) {
                EXPECT_EQ(in.Size(), 5u);
                continue;
            }
            ASSERT_EQ(kind, kDecodedAudioMessage);
            const uint32_t count = in.ReadU32();
            const uint8_t channels = in.ReadU8();
            EXPECT_EQ(in.ReadU32(), 44100u);
            EXPECT_EQ(channels, 2);
            // The fields read so far take 1 + 4 + 4 + 1 + 4 = 14 bytes, but the samples begin at
            // 16, a multiple of their 4-byte size. A stereo message of 1024 frames is 16 + 8192 =
            // 8208 bytes.
            EXPECT_EQ(in.Size(), 16u + size_t(count) * channels * 4) << "16 header bytes, then the samples";
            frames += count;
        }
        // Holds for random bytes and for the cut page too: data that gives no sound must still be
        // reported as consumed.
        EXPECT_EQ(consumed, from) << "every byte is counted consumed";
        EXPECT_EQ(worker.QueuedChunks(), 0u);
        if (c.cutLast) {
            EXPECT_GT(frames, 0u);
            EXPECT_LT(frames, 44100u - 1024u) << "the cut page's packets are not decoded";
        } else if (c.validStream) {
            EXPECT_NEAR(double(frames), 44100.0, 2048.0);
        } else {
            EXPECT_EQ(frames, 0u);
        }
    }
}

}  // namespace
}  // namespace mrv
