/*
 * Builds what the update-run tests share: one release made on first use and kept for the whole
 * process, manifest text in the shape of version.json, a scoped launcher home with a fake Java
 * runtime, and helpers that start a headless program as a child process and then wait on it or on
 * its log. The pid that startUpdateCheck returns is reaped only when the caller passes it to
 * waitForExit. publishedIndex runs the publisher's script through the shell, so python3 has to be
 * found there.
 */
#include "release_fixture.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/archive_builders.hpp"
#include "support/fake_java.hpp"
#include "update/verified_download.hpp"

// The child is given this process's whole environment, so HOME, JAVA_HOME and SSL_CERT_FILE set by
// scoped fixtures reach it.
extern char** environ;

namespace quillmar::test {

const release& sharedRelease() {
    static tempDir dir;  // lives for the whole test process
    static const release built = [] {
        release r;
        // The client bytes are the same in every process: the prefix and then 20000 letters
        // stepping by 7 modulo 26 ('a', 'h', 'o', …). Its digest is therefore the same each time
        // too.
        r.client = "PK\x03\x04 client of release 1 ";
        for (int i = 0; i < 20000; ++i)
            r.client += static_cast<char>('a' + (i * 7) % 26);
        r.clientDigest = sha256Hex(r.client);
        r.cacheZipPath = dir / "cache.zip";
        // Zeros deflate to almost nothing, so a 50 MB data file costs little to serve.
        writeZip(r.cacheZipPath,
                 {
                     {.name = "Cache/LIVE/main_file_cache.dat2", .content = std::string(50'000'000, '\0')},
                     {.name = "Cache/LIVE/main_file_cache.idx255", .content = "index"},
                     {.name = "Cache/LIVE/maps/region.dat", .content = "region"},
                 });
        // The digest is taken from the archive file as written, because the server serves that
        // file and not rebuilt bytes.
        r.cacheDigest = fileSHA256Hex(r.cacheZipPath);
        return r;
    }();
    return built;
}

std::string manifestJSON(const std::string& clientHash, const std::string& cacheHash, const std::string& clientURL,
                         const std::string& cacheURL, const std::string& clientFallbackURL) {
    std::string fallback;
    // The fallback key is written only when a fallback URL is given. Empty primary URLs are still
    // written, as "".
    if (!clientFallbackURL.empty()) fallback = ",\n  \"client_url_fallback\": \"" + clientFallbackURL + "\"";
    return "{\n  \"version\": \"1.4.0\",\n  \"timestamp\": \"2026-06-04T10:00:00Z\",\n  \"client_hash\": \"" +
           clientHash + "\",\n  \"cache_hash\": \"" + cacheHash + "\",\n  \"client_url\": \"" + clientURL +
           "\",\n  \"cache_url\": \"" + cacheURL + "\"" + fallback + "\n}\n";
}

// Members are built in the order they are declared, so each tempDir exists before the scopedEnv
// that points at it. On destruction the variables are restored before their directories go.
launcherHome::launcherHome(const httpsServer& server)
    : homeEnv("HOME", home.path), javaHomeEnv("JAVA_HOME", javaHome.path), hosts(server) {
    makeFakeRuntime(javaHome.path, "11.0.21");
}

pid_t startUpdateCheck(const std::string& logPath, const std::string& host, const checkOptions& options) {
    // Only headless::launch picks the launch binary; any other value runs the update check.
    const std::string program = options.program == headless::launch ? LAUNCH_UNDER_TEST : UPDATE_CHECK_UNDER_TEST;
    // Everything the child needs is prepared before fork: between fork and exec only
    // async-signal-safe calls are allowed, and the test process has server threads.
    std::vector<std::string> env;
    // The environment is copied into owned strings before fork. envp points into them and stays
    // valid in the child up to execve.
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back("QUILLMAR_TEST_HOST=" + host);
    if (options.instantRetries) env.push_back("QUILLMAR_TEST_INSTANT_RETRIES=1");
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    // O_APPEND lets runs that share one log add to it instead of overwriting it. The duplicates
    // made by dup2 on 1 and 2 do not carry O_CLOEXEC, so only those reach the program.
    const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // A log that cannot be opened gives -1 before any fork. A failed fork also gives -1, after the
    // log is closed.
    if (out < 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The address-space limit is set in the child only, before exec, so the program runs under
        // it and the test process does not.
        if (options.addressSpaceLimit) {
            const rlimit limit{*options.addressSpaceLimit, *options.addressSpaceLimit};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(out);
    return pid;
}

int waitForExit(pid_t pid) {
    int status = 0;
    // waitpid is retried when a signal interrupts it. Any other error returns status 0, which
    // WIFEXITED and WEXITSTATUS read as a clean exit with code 0.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

bool waitForText(const std::string& path, const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        // Polls every 2 ms and reads the whole file on each pass. The exists check keeps readFile
        // away from a log that has not been created yet.
        if (std::filesystem::exists(path, ec) && readFile(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// The bytes go to a temporary file, the script writes `<path>.blocks` beside it, and that file's
// content is returned. The script's output is discarded. A nonzero exit throws, which fails the
// calling test, and the tempDir removes both files on return.
std::string publishedIndex(const std::string& bytes) {
    tempDir dir;
    const std::string path = dir / "published";
    writeFile(path, bytes);
    const std::string command = "python3 '" MAKE_RELEASE_SCRIPT "' --index '" + path + "' >/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("make-release --index failed");
    return readFile(path + ".blocks");
}

std::int64_t sizeOf(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // Any error, including a missing file, gives 0, so a polling loop sees a part file that is not
    // there yet as empty.
    return ec ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace quillmar::test
