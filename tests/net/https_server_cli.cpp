// The HTTPS test server as a program, for benchmarks and manual checks.
//
//   https_test_server URLPATH=FILE [URLPATH=FILE ...]
//
// Serves each FILE from disk at URLPATH on 127.0.0.1, prints one line "PORT CAFILE" on standard
// output, and runs until SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "support/https_server.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: https_test_server URLPATH=FILE...\n";
        return 2;
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // every thread inherits the mask

    quillmar::test::httpsServer server;
    for (int i = 1; i < argc; ++i) {
        std::string mapping = argv[i];
        size_t eq = mapping.find('=');
        if (eq == std::string::npos || mapping.empty() || mapping[0] != '/') {
            std::cerr << "bad argument: " << mapping << "\n";
            return 2;
        }
        server.serveFile(mapping.substr(0, eq), mapping.substr(eq + 1));
    }
    std::cout << server.port() << " " << server.caFile() << std::endl;

    int sig = 0;
    sigwait(&stopSignals, &sig);
    return 0;
}
