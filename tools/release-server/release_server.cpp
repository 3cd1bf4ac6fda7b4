// A local release host for demos and end-to-end runs: the HTTPS test server serving one release
// directory at the paths the launcher asks for, optionally behind a proxy that sends every
// tunnel to it.
//
//   release-server --release DIR [--port N] [--proxy-port N] [--name HOST]... [--ca-out FILE]
//                  [--public-host HOST[:PORT]] [--rate URLPATH=BYTES_PER_S]
//                  [--cut URLPATH=BYTES[xTIMES]] [--status URLPATH=CODE]
//   release-server --help     every option, one line each
//
// What it serves, from DIR:
//   version.json           at /quillmar-hub/releases/main/version.json
//   version.json.sig       beside it, at /quillmar-hub/releases/main/version.json.sig
//   every other top file   at /downloads/NAME and, as a second location, at /mirror/NAME
//   runtime/ARCHIVE        the one Java runtime archive (.tar.gz or .zip), at /downloads/runtime/ARCHIVE;
//                          the Adoptium binary request answers 302 to it, and the Adoptium asset
//                          listing describes it
// Files are read from disk on every request, so a release rewritten in place is served at once;
// the set of names and the runtime's checksum in the listing are taken at start.
//
// It prints one line "listening PORT PROXYPORT CAFILE" (PROXYPORT 0 without --proxy-port) and
// then one line per request: "GET TARGET" and " range=VALUE" when the request had a Range. It runs
// until SIGTERM or SIGINT.
//
// --name adds a name to the certificate (127.0.0.1 and localhost are always on it). With
// --proxy-port the server also runs an HTTP proxy on that port (0: any free port) that sends every
// CONNECT to this server, whatever host it names: a launcher built for its production hosts then
// reaches this release through https_proxy, as long as those hosts are named with --name. The CA
// is made at start and lives as long as the server; --ca-out copies its certificate to FILE for
// SSL_CERT_FILE. --rate, --cut and --status misbehave on purpose for one path, to show throttled
// downloads, resumes and retries: --cut closes the connection after BYTES of each answer's body,
// for the next TIMES requests only when xTIMES is given.
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "https_server/connect_proxy.hpp"
#include "https_server/digest.hpp"
#include "https_server/https_server.hpp"

namespace {

namespace fs = std::filesystem;
using quillmar::localhttps::fault;

const std::string manifestPath = "/quillmar-hub/releases/main/version.json";
const std::string adoptiumBinaryPath = "/v3/binary/latest/11/ga/linux/x64/jre/hotspot/normal/eclipse";
const std::string adoptiumAssetsPath = "/v3/assets/latest/11/hotspot";

struct options {
    std::string releaseDir;
    int port = 0;
    std::optional<int> proxyPort;
    std::vector<std::string> names;
    std::string caOut;
    std::string publicHost;
    std::map<std::string, fault> faults;
};

const char* const synopsis =
    "usage: release-server --release DIR [--port N] [--proxy-port N] [--name HOST]... [--ca-out FILE]\n"
    "                      [--public-host HOST[:PORT]] [--rate URLPATH=BYTES_PER_S]\n"
    "                      [--cut URLPATH=BYTES[xTIMES]] [--status URLPATH=CODE]\n"
    "       release-server --help\n";

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "release-server: " << problem << "\n" << synopsis;
    std::exit(2);
}

[[noreturn]] void help() {
    std::cout << synopsis
              << "\n"
                 "Serves one release directory over HTTPS on 127.0.0.1 at the paths the launcher asks for:\n"
                 "version.json at /quillmar-hub/releases/main/version.json and version.json.sig beside it,\n"
                 "every other file of DIR at /downloads/NAME and /mirror/NAME, and one Java runtime archive\n"
                 "DIR/runtime/*.tar.gz or *.zip to the launcher's Adoptium requests. Prints\n"
                 "\"listening PORT PROXYPORT CAFILE\", then\n"
                 "one line per request, until SIGTERM or Ctrl-C.\n"
                 "\n"
                 "  --release DIR                the release directory (made by tools/make-release); required\n"
                 "  --port N                     the HTTPS port (default 0: any free port)\n"
                 "  --proxy-port N               also run an HTTP proxy on port N (0: any free port) that sends every\n"
                 "                               CONNECT to this server, whatever host it names: a launcher built for\n"
                 "                               other hosts reaches it through https_proxy\n"
                 "  --name HOST                  one more name on the certificate (127.0.0.1 and localhost are always\n"
                 "                               on it); give each host the proxied launcher asks for\n"
                 "  --ca-out FILE                copy the CA certificate to FILE, for SSL_CERT_FILE\n"
                 "  --public-host HOST[:PORT]    the host the runtime listing's download link names (default: this\n"
                 "                               server's 127.0.0.1:PORT)\n"
                 "  --rate URLPATH=BYTES_PER_S   send that path's answers at most this fast\n"
                 "  --cut URLPATH=BYTES[xTIMES]  close each answer of that path after BYTES of its body (the next\n"
                 "                               TIMES answers only)\n"
                 "  --status URLPATH=CODE        answer that path with this HTTP status\n"
                 "  --help                       print this help and exit\n";
    std::exit(0);
}

std::optional<int64_t> wholeNumber(std::string_view text) {
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

int portNumber(const std::string& flag, const std::string& text) {
    auto n = wholeNumber(text);
    if (!n || *n > 65535) usage(flag + " needs a port number, not \"" + text + "\"");
    return static_cast<int>(*n);
}

// "URLPATH=VALUE" → the path and the value; the path must start with "/".
std::pair<std::string, std::string> pathAndValue(const std::string& flag, const std::string& arg) {
    const size_t eq = arg.find('=');
    if (eq == std::string::npos || arg.empty() || arg[0] != '/')
        usage(flag + " needs URLPATH=VALUE with URLPATH starting at \"/\", not \"" + arg + "\"");
    return {arg.substr(0, eq), arg.substr(eq + 1)};
}

void addFault(options& opts, const std::string& flag, const std::string& arg) {
    auto [path, value] = pathAndValue(flag, arg);
    fault& f = opts.faults[path];
    if (flag == "--rate") {
        auto n = wholeNumber(value);
        if (!n || *n == 0) usage("--rate needs a positive number of bytes a second, not \"" + value + "\"");
        f.bytesPerSecond = *n;
    } else if (flag == "--cut") {
        const size_t x = value.find('x');
        auto bytes = wholeNumber(std::string_view(value).substr(0, x));
        auto times =
            x == std::string::npos ? std::optional<int64_t>(-1) : wholeNumber(std::string_view(value).substr(x + 1));
        if (!bytes || !times || *times == 0) usage("--cut needs BYTES or BYTESxTIMES, not \"" + value + "\"");
        f.closeAfter = *bytes;
        f.times = static_cast<int>(*times);
    } else {
        auto code = wholeNumber(value);
        if (!code || *code < 100 || *code > 599) usage("--status needs an HTTP status code, not \"" + value + "\"");
        f.status = static_cast<int>(*code);
        f.body = "status " + value + " on request\n";
    }
}

options parseOptions(int argc, char** argv) {
    options opts;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--help") help();
        if (i + 1 == argc) usage(flag + " needs a value");
        const std::string value = argv[++i];
        if (flag == "--release")
            opts.releaseDir = value;
        else if (flag == "--port")
            opts.port = portNumber(flag, value);
        else if (flag == "--proxy-port")
            opts.proxyPort = portNumber(flag, value);
        else if (flag == "--name")
            opts.names.push_back(value);
        else if (flag == "--ca-out")
            opts.caOut = value;
        else if (flag == "--public-host")
            opts.publicHost = value;
        else if (flag == "--rate" || flag == "--cut" || flag == "--status")
            addFault(opts, flag, value);
        else
            usage("unknown option " + flag);
    }
    if (opts.releaseDir.empty()) usage("--release DIR is required");
    return opts;
}

struct releaseFiles {
    std::vector<std::pair<std::string, std::string>> routes;  // URL path → file
    std::string runtimeArchive;                               // file name below runtime/, or empty
    std::string runtimePath;                                  // its file
};

// Maps the release directory to the launcher's URL paths. Fails when there is no version.json,
// or more than one runtime archive (the binary request could not say which).
std::optional<releaseFiles> readRelease(const std::string& dir, std::string& problem) {
    releaseFiles files;
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(dir) / "version.json", ec)) {
        problem = dir + "/version.json: no such file (make one with tools/make-release)";
        return std::nullopt;
    }
    std::set<std::string> names;  // sorted, so the log of routes reads the same on every start
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.is_regular_file()) names.insert(entry.path().filename().string());
    for (const std::string& name : names) {
        const std::string file = (fs::path(dir) / name).string();
        if (name == "version.json") {
            files.routes.emplace_back(manifestPath, file);
            continue;
        }
        // A launcher built with the publisher's keys asks for the signature beside the manifest.
        if (name == "version.json.sig") {
            files.routes.emplace_back(manifestPath + ".sig", file);
            continue;
        }
        files.routes.emplace_back("/downloads/" + name, file);
        files.routes.emplace_back("/mirror/" + name, file);
    }
    const fs::path runtimeDir = fs::path(dir) / "runtime";
    for (const auto& entry : fs::directory_iterator(runtimeDir, ec)) {
        const std::string name = entry.path().filename().string();
        const bool archive = name.ends_with(".tar.gz") || name.ends_with(".zip");
        if (!entry.is_regular_file() || !archive) continue;
        if (!files.runtimeArchive.empty()) {
            problem = runtimeDir.string() + ": more than one runtime archive";
            return std::nullopt;
        }
        files.runtimeArchive = name;
        files.runtimePath = entry.path().string();
        files.routes.emplace_back("/downloads/runtime/" + name, files.runtimePath);
    }
    return files;
}

// The Adoptium asset listing for the one runtime, with the checksum the launcher checks the
// downloaded archive against before it unpacks it.
std::string assetListing(const releaseFiles& files, const std::string& checksum, const std::string& publicHost) {
    std::error_code ec;
    const auto size = fs::file_size(files.runtimePath, ec);
    nlohmann::json package = {{"name", files.runtimeArchive},
                              {"link", "https://" + publicHost + "/downloads/runtime/" + files.runtimeArchive},
                              {"size", ec ? 0 : size},
                              {"checksum", checksum}};
    nlohmann::json binary = {{"architecture", "x64"}, {"os", "linux"},         {"image_type", "jre"},
                             {"jvm_impl", "hotspot"}, {"heap_size", "normal"}, {"project", "jdk"},
                             {"package", package}};
    nlohmann::json release = {{"binary", binary},
                              {"release_name", "jdk-11 (local demo runtime)"},
                              {"vendor", "eclipse"},
                              {"version", {{"major", 11}, {"minor", 0}, {"security", 99}}}};
    return nlohmann::json::array({release}).dump(2) + "\n";
}

bool copyFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (!ec) ::chmod(to.c_str(), 0644);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    const options opts = parseOptions(argc, argv);
    std::string problem;
    const auto files = readRelease(opts.releaseDir, problem);
    if (!files) {
        std::cerr << "release-server: " << problem << "\n";
        return 1;
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // every thread inherits the mask

    quillmar::localhttps::serverOptions serverOpts;
    serverOpts.port = opts.port;
    for (const std::string& name : opts.names)
        serverOpts.certHosts.push_back(name);
    std::optional<quillmar::localhttps::httpsServer> server;
    try {
        server.emplace(serverOpts);
    } catch (const std::exception& e) {
        std::cerr << "release-server: " << e.what() << "\n";
        return 1;
    }
    for (const auto& [path, file] : files->routes)
        server->serveFile(path, file);
    if (!files->runtimeArchive.empty()) {
        quillmar::localhttps::fault redirect;
        redirect.redirectTo = "/downloads/runtime/" + files->runtimeArchive;
        server->setFault(adoptiumBinaryPath, redirect);
        std::string checksum;
        try {
            checksum = quillmar::localhttps::fileSHA256Hex(files->runtimePath);
        } catch (const std::exception& e) {
            std::cerr << "release-server: " << e.what() << "\n";
            return 1;
        }
        const std::string host = opts.publicHost.empty() ? server->hostPort() : opts.publicHost;
        server->serveBytes(adoptiumAssetsPath, assetListing(*files, checksum, host));
    }
    for (const auto& [path, f] : opts.faults)
        server->setFault(path, f);

    std::optional<quillmar::localhttps::connectProxy> proxy;
    if (opts.proxyPort) {
        try {
            proxy.emplace(server->hostPort(), *opts.proxyPort);
        } catch (const std::exception& e) {
            std::cerr << "release-server: " << e.what() << "\n";
            return 1;
        }
    }
    if (!opts.caOut.empty() && !copyFile(server->caFile(), opts.caOut)) {
        std::cerr << "release-server: cannot write the CA certificate to " << opts.caOut << "\n";
        return 1;
    }
    std::cout << "listening " << server->port() << " " << (proxy ? proxy->port() : 0) << " " << server->caFile()
              << std::endl;

    // The request log: new requests are printed as they arrive, until a stop signal.
    std::atomic<bool> stopping{false};
    std::thread logger([&] {
        size_t printed = 0;
        while (!stopping) {
            const auto requests = server->requests();
            for (; printed < requests.size(); ++printed) {
                const auto& r = requests[printed];
                std::cout << r.method << " " << r.target << (r.range.empty() ? "" : " range=" + r.range) << "\n";
            }
            std::cout.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    int sig = 0;
    sigwait(&stopSignals, &sig);
    stopping = true;
    logger.join();
    return 0;  // the proxy and the server close their connections; the CA's file goes with the server
}
