// The HTTPS test server as a program, for benchmarks and manual checks.
//
//   https_test_server [--stall-handshakes] [--keep-alive] [--print-requests] [--fault URLPATH=KIND]...
//                     URLPATH=FILE [URLPATH=FILE ...]
//
// Serves each FILE from disk at URLPATH on 127.0.0.1, prints one line "PORT CAFILE" on standard
// output, and runs until SIGTERM or SIGINT. --stall-handshakes accepts connections and never
// answers their TLS handshake. --keep-alive keeps a connection for the next request.
// --print-requests prints a line "request PATH RANGE" ("-" for none) for each request received,
// a few times a second. A fault KIND for one path is one of:
//   silent-before-head    read the request and send nothing
//   stall-after-status    send the status line only
//   stall-after=N         send the head and N body bytes, then nothing more
//   rate=N                send the body at N bytes a second
//   trickle=N/MS          send the body N bytes at a time, one piece every MS milliseconds
//   interim-every=MS      send "102 Processing" every MS milliseconds and never the answer
#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "support/local_https.hpp"

namespace {

std::optional<int64_t> numberAfter(const std::string& text, const std::string& prefix) {
    if (text.rfind(prefix, 0) != 0) return std::nullopt;
    int64_t value = 0;
    const char* first = text.data() + prefix.size();
    const char* last = text.data() + text.size();
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || value < 0) return std::nullopt;
    return value;
}

std::optional<quillmar::test::fault> parseFault(const std::string& kind) {
    quillmar::test::fault f;
    if (kind == "silent-before-head") {
        f.silentBeforeHead = true;
    } else if (kind == "stall-after-status") {
        f.stallAfterStatusLine = true;
    } else if (auto n = numberAfter(kind, "stall-after=")) {
        f.stallAfter = *n;
    } else if (auto rate = numberAfter(kind, "rate="); rate && *rate > 0) {
        f.bytesPerSecond = *rate;
    } else if (auto every = numberAfter(kind, "interim-every="); every && *every > 0) {
        f.interimAnswers = -1;
        f.interimPause = std::chrono::milliseconds(*every);
    } else if (size_t slash = kind.find('/'); kind.rfind("trickle=", 0) == 0 && slash != std::string::npos) {
        auto bytes = numberAfter(kind.substr(0, slash), "trickle=");
        auto millis = numberAfter(kind.substr(slash + 1), "");
        if (!bytes || *bytes == 0 || !millis || *millis == 0) return std::nullopt;
        f.trickleBytes = *bytes;
        f.trickleEvery = std::chrono::milliseconds(*millis);
    } else {
        return std::nullopt;
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: https_test_server [--stall-handshakes] [--fault URLPATH=KIND]... URLPATH=FILE...\n";
        return 2;
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // every thread inherits the mask

    quillmar::test::serverOptions options;
    bool printRequests = false;
    for (int i = 1; i < argc; ++i) {
        options.keepAlive = options.keepAlive || std::string(argv[i]) == "--keep-alive";
        printRequests = printRequests || std::string(argv[i]) == "--print-requests";
    }
    quillmar::test::httpsServer server(options);
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--keep-alive" || arg == "--print-requests") continue;
        if (arg == "--stall-handshakes") {
            server.stallHandshakes(true);
            continue;
        }
        const bool isFault = arg == "--fault";
        if (isFault) {
            if (++i == argc) {
                std::cerr << "--fault needs URLPATH=KIND\n";
                return 2;
            }
            arg = argv[i];
        }
        size_t eq = arg.find('=');
        if (eq == std::string::npos || arg[0] != '/') {
            std::cerr << "bad argument: " << arg << "\n";
            return 2;
        }
        if (!isFault) {
            server.serveFile(arg.substr(0, eq), arg.substr(eq + 1));
            continue;
        }
        auto f = parseFault(arg.substr(eq + 1));
        if (!f) {
            std::cerr << "unknown fault: " << arg.substr(eq + 1) << "\n";
            return 2;
        }
        server.setFault(arg.substr(0, eq), *f);
    }
    std::cout << server.port() << " " << server.caFile() << std::endl;

    size_t printed = 0;
    for (;;) {
        const timespec wait{0, 100'000'000};
        if (sigtimedwait(&stopSignals, nullptr, &wait) > 0) return 0;
        if (!printRequests) continue;
        const auto requests = server.requests();
        for (; printed < requests.size(); ++printed)
            std::cout << "request " << requests[printed].path << " "
                      << (requests[printed].range.empty() ? "-" : requests[printed].range) << std::endl;
    }
}
