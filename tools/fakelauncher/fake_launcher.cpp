// A stand-in for the launcher: the server end of the FIFO pair, written from the frame format
// alone (a 16-bit little-endian length, then the payload). Given "--id", it speaks launcher
// messages (message_launcher.cpp). Given a channel name, it works at frame level: it creates
// both FIFOs, greets the client with "hello" and answers scripted requests:
//   "echo:X"  -> frame X              "big:N" -> one N-byte frame written in two halves
//   "zero"    -> empty frame, then "after-zero"
//   "pair"    -> frames "first" and "second" in one write
//   "burst:N" -> frames "b0" to "b<N-1>" in one write
//   "short"   -> a frame cut short, then exit      "bye" -> exit
//   "stall"   -> frame "stalled", then never reads again (the pipes stay open until killed)
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FramedFifo.h"

namespace {

using fakelauncher::Frame;
using fakelauncher::ReadAll;
using fakelauncher::SendFrame;
using fakelauncher::WriteAll;

std::string g_in;
std::string g_out;

void Cleanup() {
    unlink(g_in.c_str());
    unlink(g_out.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strncmp(argv[1], "--", 2) == 0) {
        return fakelauncher::RunMessageLauncher(argc, argv);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: mrv_fakelauncher CHANNEL_NAME | --id HEX [--script FILE] [--log FILE]\n");
        return 2;
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    signal(SIGPIPE, SIG_IGN);
    g_in = std::string("/tmp/") + argv[1] + "_i";
    g_out = std::string("/tmp/") + argv[1] + "_o";
    if ((mkfifo(g_in.c_str(), 0600) != 0 && errno != EEXIST) || (mkfifo(g_out.c_str(), 0600) != 0 && errno != EEXIST)) {
        std::perror("mkfifo");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    const int out = open(g_out.c_str(), O_WRONLY | O_CLOEXEC);
    const int in = open(g_in.c_str(), O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) {
        std::perror("open");
        Cleanup();
        return 1;
    }
    SendFrame(out, "hello");
    int rc = 0;
    for (;;) {
        uint8_t header[2];
        if (!ReadAll(in, header, 2)) {
            break;
        }
        std::string payload(size_t(header[0] | header[1] << 8), '\0');
        if (!payload.empty() && !ReadAll(in, payload.data(), payload.size())) {
            rc = 3;
            break;
        }
        if (payload.rfind("echo:", 0) == 0) {
            SendFrame(out, payload.substr(5));
        } else if (payload.rfind("big:", 0) == 0) {
            const size_t n = std::strtoul(payload.c_str() + 4, nullptr, 10);
            std::string body(n, '\0');
            for (size_t i = 0; i < n; ++i) body[i] = char((i * 7) & 0xFF);
            const std::vector<uint8_t> frame = Frame(body);
            const size_t half = frame.size() / 2;
            // The second half arrives later, so the reader sees a frame in parts.
            WriteAll(out, frame.data(), half);
            usleep(150 * 1000);
            WriteAll(out, frame.data() + half, frame.size() - half);
        } else if (payload == "zero") {
            SendFrame(out, "");
            SendFrame(out, "after-zero");
        } else if (payload == "pair") {
            const std::vector<uint8_t> first = Frame("first");
            const std::vector<uint8_t> second = Frame("second");
            std::vector<uint8_t> both(first.size() + second.size());
            std::memcpy(both.data(), first.data(), first.size());
            std::memcpy(both.data() + first.size(), second.data(), second.size());
            WriteAll(out, both.data(), both.size());
        } else if (payload.rfind("burst:", 0) == 0) {
            const size_t n = std::strtoul(payload.c_str() + 6, nullptr, 10);
            std::vector<uint8_t> all;
            for (size_t i = 0; i < n; ++i) {
                const std::vector<uint8_t> frame = Frame("b" + std::to_string(i));
                all.insert(all.end(), frame.begin(), frame.end());
            }
            WriteAll(out, all.data(), all.size());
        } else if (payload == "short") {
            const uint8_t cut[] = {10, 0, 'a', 'b', 'c'};
            WriteAll(out, cut, sizeof cut);
            break;
        } else if (payload == "bye") {
            break;
        } else if (payload == "stall") {
            SendFrame(out, "stalled");
            for (;;) pause();
        } else {
            SendFrame(out, "unknown:" + payload);
        }
    }
    close(out);
    close(in);
    Cleanup();
    return rc;
}
