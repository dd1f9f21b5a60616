// The loopback web service: a real HTTP/1.1 server on 127.0.0.1 that answers from a route
// file, a folder and a launch configuration template. "--port 0" takes a free port; the port
// taken is printed as "port N"; a template's "${port}" is that port. "--request-log FILE"
// appends one line per request;
// "--status-first N CODE" answers the first N requests with CODE. "--accounts FILE" adds the
// account service (AccountService.h); "--account-log FILE" appends one JSON line per request.
// "--appeal FILE" with "--appeal-key PEM" adds the account appeal route (AppealService.h).
// "--error-reports DIR" keeps each POST to "/vynclienterror.ws" as one file in DIR, named
// "report-N" (N from 1): the raw query string, a line feed, then the body as received.
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

#include "AccountService.h"
#include "AppealService.h"
#include "LaunchConfigRoute.h"
#include "RouteTable.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: mrv_webserver --port N [--host ADDR] [--routes FILE] [--root FOLDER]\n"
                 "       [--launch-config TEMPLATE] [--set NAME=VALUE]... [--request-log FILE]\n"
                 "       [--status-first N CODE] [--accounts FILE] [--account-log FILE]\n"
                 "       [--appeal FILE --appeal-key PEM] [--error-reports DIR]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int port = -1;
    std::string host = "127.0.0.1";
    std::string routes;
    std::string root;
    std::string launchTemplate;
    std::string requestLog;
    std::string accountsFile;
    std::string accountLog;
    std::string appealFile;
    std::string appealKey;
    std::string errorReports;
    mrv::web::TemplateValues values;
    int failCount = 0;
    int failStatus = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            return Usage();
        }
        if (arg == "--status-first") {
            if (i + 2 >= argc) {
                return Usage();
            }
            failCount = std::atoi(argv[++i]);
            failStatus = std::atoi(argv[++i]);
            if (failCount < 0 || failStatus < 100 || failStatus > 999) {
                return Usage();
            }
        } else if (arg == "--launch-config") {
            launchTemplate = argv[++i];
        } else if (arg == "--set") {
            if (!mrv::web::ParseTemplateValue(argv[++i], values)) {
                return Usage();
            }
        } else if (arg == "--accounts") {
            accountsFile = argv[++i];
        } else if (arg == "--appeal") {
            appealFile = argv[++i];
        } else if (arg == "--appeal-key") {
            appealKey = argv[++i];
        } else if (arg == "--error-reports") {
            errorReports = argv[++i];
        } else if (arg == "--account-log") {
            accountLog = argv[++i];
        } else if (arg == "--request-log") {
            requestLog = argv[++i];
        } else if (arg == "--port") {
            port = std::atoi(argv[++i]);
        } else if (arg == "--host") {
            host = argv[++i];
        } else if (arg == "--routes") {
            routes = argv[++i];
        } else if (arg == "--root") {
            root = argv[++i];
        } else {
            return Usage();
        }
    }
    if (port < 0 || port > 65535) {
        return Usage();
    }
    // A test that dies must not leave its server behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);

    mrv::web::RouteTable table;
    std::string error;
    if (!routes.empty() && !table.LoadFile(routes, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (!root.empty() && !table.ServeFolder(root, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::string launchText;
    if (!launchTemplate.empty() && !mrv::web::ReadWholeFile(launchTemplate, launchText)) {
        std::fprintf(stderr, "cannot read the launch configuration template %s\n", launchTemplate.c_str());
        return 1;
    }
    std::unique_ptr<mrv::web::AccountService> accounts;
    if (!accountsFile.empty()) {
        accounts = std::make_unique<mrv::web::AccountService>();
        if (!accounts->LoadFile(accountsFile, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    std::unique_ptr<mrv::web::AppealService> appeal;
    if (!appealFile.empty() || !appealKey.empty()) {
        appeal = std::make_unique<mrv::web::AppealService>();
        if (appealFile.empty() || appealKey.empty() || !appeal->LoadFile(appealFile, error) ||
            !appeal->LoadKey(appealKey, error)) {
            std::fprintf(stderr, "%s\n", error.empty() ? "--appeal and --appeal-key go together" : error.c_str());
            return 1;
        }
    }
    std::unique_ptr<std::ofstream> log;
    std::unique_ptr<std::ofstream> accountLogFile;
    std::mutex logLock;
    if (!requestLog.empty()) {
        log = std::make_unique<std::ofstream>(requestLog, std::ios::app);
        if (!*log) {
            std::fprintf(stderr, "cannot write the request log %s\n", requestLog.c_str());
            return 1;
        }
    }
    if (!accountLog.empty()) {
        accountLogFile = std::make_unique<std::ofstream>(accountLog, std::ios::app);
        if (!*accountLogFile) {
            std::fprintf(stderr, "cannot write the account log %s\n", accountLog.c_str());
            return 1;
        }
    }
    mrv::web::FailFirst failFirst(failCount, failStatus);

    // Stop signals are taken by one waiting thread. Nothing is kept, so the process ends at
    // once rather than waiting for delayed replies still in progress.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::atomic<int> reportCount{0};
    httplib::Server server;
    auto handle = [&table, &log, &accountLogFile, &accounts, &appeal, &logLock, &failFirst, &errorReports,
                   &reportCount](const httplib::Request& in, httplib::Response& out) {
        if (!errorReports.empty() && in.method == "POST" && in.path == "/vynclienterror.ws") {
            const size_t mark = in.target.find('?');
            const std::string query = mark == std::string::npos ? std::string() : in.target.substr(mark + 1);
            const std::string name = errorReports + "/report-" + std::to_string(++reportCount);
            std::ofstream(name + ".part", std::ios::binary) << query << '\n' << in.body;
            // Complete files only: a reader never sees one half written.
            std::rename((name + ".part").c_str(), name.c_str());
        }
        mrv::web::Request request;
        request.method = in.method;
        request.path = in.path;
        for (const auto& [k, v] : in.params) request.query.emplace(k, v);
        for (const auto& [k, v] : in.headers) request.headers.emplace(k, v);
        request.body = in.body;
        if (log) {
            std::lock_guard<std::mutex> guard(logLock);
            *log << mrv::web::RequestLogLine(request) << std::endl;
        }
        if (accountLogFile) {
            std::lock_guard<std::mutex> guard(logLock);
            *accountLogFile << mrv::web::AccountService::LogLine(request, in.target.substr(0, in.target.find('?')))
                            << std::endl;
        }
        mrv::web::Reply reply;
        if (!failFirst.Take(reply) && !(accounts && accounts->Handle(request, reply)) &&
            !(appeal && appeal->Handle(request, reply))) {
            reply = table.Dispatch(request);
        }
        if (reply.delayMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
        }
        out.status = reply.status;
        for (const auto& [name, value] : reply.headers) {
            out.set_header(name, value);
        }
        if (!reply.contentType.empty()) {
            out.set_content(reply.body, reply.contentType.c_str());
        } else {
            out.body = reply.body;
        }
    };
    const char* kAll = "/.*";
    server.Get(kAll, handle);
    server.Post(kAll, handle);
    server.Put(kAll, handle);
    server.Delete(kAll, handle);
    server.Patch(kAll, handle);

    int bound = port;
    if (port == 0) {
        bound = server.bind_to_any_port(host.c_str());
    } else if (!server.bind_to_port(host.c_str(), port)) {
        bound = -1;
    }
    if (bound <= 0) {
        std::fprintf(stderr, "cannot listen on %s:%d\n", host.c_str(), port);
        return 1;
    }
    if (!launchTemplate.empty()) {
        // "${port}" is the port taken unless --set says otherwise, so a template can name
        // the service's own address when it listens on port 0.
        values.emplace("port", std::to_string(bound));
        std::string body;
        if (!mrv::web::ExpandTemplate(launchText, values, body, error)) {
            std::fprintf(stderr, "%s: %s\n", launchTemplate.c_str(), error.c_str());
            return 1;
        }
        mrv::web::AddLaunchConfigRoutes(table, body);
    }
    std::thread stopper([stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        std::_Exit(0);
    });
    stopper.detach();
    std::printf("port %d\n", bound);
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}
