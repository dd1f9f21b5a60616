// The loopback content server: serves a packer folder over the content protocol on a secure
// and a plain TCP port and over its HTTP form, all on port 0 of 127.0.0.1 (or --host), and
// prints "tcp=N plain=N http=N". Faults on request are listed in ServerOptions.h and README.md.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <httplib.h>

#include "ContentFolder.h"
#include "ServerLog.h"
#include "ServerOptions.h"
#include "TcpSession.h"
#include "Wire.h"

namespace mrv::contentserver {
namespace {

// Returns a listening descriptor, or -1 with nothing left open. The port stays 0 in the zeroed
// address, so the system picks a free one and getsockname reads it back. The host must be a dotted
// IPv4 address, as inet_pton resolves no names.
int Listen(const std::string& host, int& port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return -1;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Bad queries and unknown items are answered before a fault is taken, so they do not use up fault
// counts. The delay, status and type faults are independent and can all apply to one reply.
void ServeHttpForm(const httplib::Request& in, httplib::Response& out, ServerContext& ctx) {
    ServerOptions& o = ctx.options;
    // Works on the raw target rather than on parsed parameters, because the order and exact
    // spelling of the fields are part of the check.
    const size_t mark = in.target.find('?');
    const std::string query = mark == std::string::npos ? std::string() : in.target.substr(mark + 1);
    std::string reason;
    const auto form = ParseFormQuery(query, reason);
    if (!form) {
        ctx.log.Line("http-bad " + reason);
        out.status = 400;
        out.set_content(reason + "\n", "text/plain");
        return;
    }
    Bytes body;
    std::string note;
    // Only archive and group choose the item; the c and v fields had to be well formed but are not
    // compared with it.
    if (!ctx.folder.Load(form->archive, form->group, body, note)) {
        ctx.log.Line("http-missing " + std::to_string(form->archive) + "/" + std::to_string(form->group));
        out.status = 404;
        out.set_content("no such item\n", "text/plain");
        return;
    }
    if (o.httpDelayFault.Take()) {
        ctx.log.Line("fault http-delay-ms " + std::to_string(o.httpDelayMs));
        std::this_thread::sleep_for(std::chrono::milliseconds(o.httpDelayMs));
    }
    out.status = 200;
    if (o.httpStatusFault.Take()) {
        ctx.log.Line("fault http-status " + std::to_string(o.httpStatus));
        // Only the status changes: the full container is still sent as the body.
        out.status = o.httpStatus;
    }
    std::string type = "application/octet-stream";
    if (o.httpTypeFault.Take()) {
        ctx.log.Line("fault http-type " + o.httpType);
        type = o.httpType;
    }
    out.set_content(std::string(body.begin(), body.end()), type.c_str());
}

}  // namespace
}  // namespace mrv::contentserver

// Exits with 2 for a bad command line and with 1 when the folder, the log or a listener cannot be
// used; after that the accept loop runs until a signal ends the process.
int main(int argc, char** argv) {
    using namespace mrv::contentserver;
    // Static, like the objects below, so that the detached threads and the lambdas can use them
    // without captures for as long as the process lives.
    static ServerOptions options;
    std::string error;
    if (!ParseCommandLine(argc, argv, options, error)) {
        std::fprintf(stderr, "%s\n%s", error.c_str(), UsageText());
        return 2;
    }
    if (!std::filesystem::is_directory(options.root)) {
        std::fprintf(stderr, "%s is not a folder\n", options.root.c_str());
        return 1;
    }
    static ServerLog log;
    if (!options.logPath.empty() && !log.Open(options.logPath)) {
        std::fprintf(stderr, "cannot write %s\n", options.logPath.c_str());
        return 1;
    }
    static const ContentFolder folder(options.root);
    static ServerContext context{options, folder, log};

    // A test that dies must not leave its server behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Writing to a connection the client has closed then fails with an error instead of ending the
    // server.
    signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGUSR1);
    // Must come before the threads are started: they inherit this mask, which leaves the signals
    // pending for the one thread that calls sigwait.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    int securePort = 0;
    int plainPort = 0;
    const int secureFd = Listen(options.host, securePort);
    const int plainFd = Listen(options.host, plainPort);
    static httplib::Server http;
    // Binding is separate from serving, so the port is known for the printed line and a failure is
    // still reported from here.
    const int httpPort = http.bind_to_any_port(options.host.c_str());
    if (secureFd < 0 || plainFd < 0 || httpPort <= 0) {
        std::fprintf(stderr, "cannot listen on %s\n", options.host.c_str());
        return 1;
    }
    // Runs before the route lookup, so requests for other paths are logged too; Unhandled lets the
    // normal routing go on.
    http.set_pre_routing_handler([](const httplib::Request& in, httplib::Response&) {
        log.Line("http " + in.target);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http.Get("/ms", [](const httplib::Request& in, httplib::Response& out) {
        ServeHttpForm(in, out, context);
    });

    // Nothing is kept, so a stop signal ends the process at once; SIGUSR1 releases the held
    // requests.
    std::thread([stopSignals] {
        for (;;) {
            int signal = 0;
            sigwait(&stopSignals, &signal);
            // Leaves without running static destructors, as detached threads may still be using
            // those objects.
            if (signal != SIGUSR1) std::_Exit(0);
            log.Line("signal release");
            context.releases.fetch_add(1);
        }
    }).detach();
    std::thread([] { http.listen_after_bind(); }).detach();

    std::printf("tcp=%d plain=%d http=%d\n", securePort, plainPort, httpPort);
    // Output to a pipe is buffered and main does not return, so without the flush a parent process
    // would wait for the ports in vain.
    std::fflush(stdout);

    int nextId = 1;
    pollfd listeners[2] = {{secureFd, POLLIN, 0}, {plainFd, POLLIN, 0}};
    for (;;) {
        // An interrupted or failed poll is simply tried again.
        if (poll(listeners, 2, -1) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (!(listeners[i].revents & POLLIN)) continue;
            const int fd = accept4(listeners[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // One sequence for both ports, in the order of accepting; only this loop touches it.
            const int id = nextId++;
            const bool secure = i == 0;
            std::thread([fd, secure, id] { ServeConnection(fd, secure, id, context); }).detach();
        }
    }
}
