// Times one download with the production limits, for checking the phase limits by hand.
//
//   transfer_probe URL DEST               downloadFile(URL, DEST) against any server
//   transfer_probe --unconnectable DEST   the same against a port whose TCP connect never completes
//
// Prints "<seconds> s: ok" or "<seconds> s: <error> (transient|not transient)". Set SSL_CERT_FILE
// to the test server's CA file (https_test_server prints it).
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "net/http.hpp"
#include "support/unconnectable_port.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: transfer_probe URL|--unconnectable DEST\n");
        return 2;
    }
    std::string url = argv[1];
    std::unique_ptr<quillmar::test::unconnectablePort> blackHole;
    if (url == "--unconnectable") {
        blackHole = std::make_unique<quillmar::test::unconnectablePort>();
        url = blackHole->url("/client.jar");
    }
    const auto started = std::chrono::steady_clock::now();
    auto outcome = quillmar::downloadFile(url, argv[2], "Downloading client", 0, 100, nullptr);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    if (outcome) {
        std::printf("%.2f s: ok\n", elapsed.count());
        return 0;
    }
    std::printf("%.2f s: %s (%s)\n", elapsed.count(), outcome.error().message.c_str(),
                quillmar::isTransientDownloadErr(outcome.error()) ? "transient" : "not transient");
    return 1;
}
