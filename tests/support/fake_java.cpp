/*
 * Builds the fake Java runtimes and the test client the tests need, and runs helper programs with
 * their output captured. Every runtime comes from the external generator: makeFakeRuntime picks
 * the java's place in the home, writeFakeJava splits that path, and runGenerator runs the tool
 * through runProgram. fakeJavaScript and versionBanner build a throwaway runtime in a temporary
 * directory and keep only its text or what it prints. realJavaExecutable resolves the real java
 * once and caches it, and jdkTool and makeLaunchRuntime build on it. fakeClientJar compiles the
 * embedded client source into a jar cache that is keyed by the source's hash and guarded by a file
 * lock.
 */
#include "support/fake_java.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>

#include "app/process.hpp"
#include "app/scoped_fd.hpp"
#include "support/temp_dir.hpp"

namespace quillmar::test {

namespace fs = std::filesystem;

namespace {

// Runs tools/make-fake-java with `args`; no test can go on without the runtime it asked for.
void runGenerator(const std::vector<std::string>& args) {
    // The generator's path comes first, then the caller's arguments unchanged.
    std::vector<std::string> argv{FAKE_JAVA_GENERATOR};
    argv.insert(argv.end(), args.begin(), args.end());
    const programRun run = runProgram(argv);
    if (run.status != 0) throw std::runtime_error("make-fake-java failed: " + run.output);
}

// Gives the java's path relative to a runtime home, which makeFakeRuntime appends to the home.
const char* layoutPath(javaLayout layout) {
    switch (layout) {
        case javaLayout::bin: return "bin/java";
        case javaLayout::jreBin: return "jre/bin/java";
        case javaLayout::contentsHome: return "Contents/Home/bin/java";
    }
    // Reached only for a value outside the three enumerators, such as a cast integer, which then
    // gets the plain bin layout.
    return "bin/java";
}

// A sibling tool of the real java, e.g. javac, with the java's links resolved.
std::string jdkTool(const std::string& name) {
    // canonical follows links first, so a java reached through a link to a JDK's bin finds javac
    // and jar in that JDK's bin rather than beside the link.
    return (fs::canonical(realJavaExecutable()).parent_path() / name).string();
}

// The raw-string delimiter lets the Java quotes and parentheses stand unescaped. fakeClientJar
// hashes this text to name its cache directory, so any edit here builds a fresh jar.
const char* const clientSource = R"java(import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;

public class Main {
    // Written beside the client and renamed, so a test never reads half a number.
    static void writeAtomically(String name, String text) throws Exception {
        Path tmp = Path.of(name + ".tmp");
        Files.writeString(tmp, text);
        Files.move(tmp, Path.of(name), StandardCopyOption.ATOMIC_MOVE);
    }

    public static void main(String[] args) throws Exception {
        String mode = System.getenv("QUILLMAR_CLIENT_MODE");
        if (mode == null) mode = "run";
        switch (mode) {
            case "run":
                writeAtomically("client.pid", Long.toString(ProcessHandle.current().pid()));
                for (int i = 0; i < 1200 && !Files.exists(Path.of("client.stop")); i++) Thread.sleep(50);
                System.exit(0);
            case "fail":
                System.out.println("Error: could not load the game data");
                System.out.flush();
                Thread.sleep(500);
                System.exit(1);
            case "exit0":
                System.exit(0);
            case "signal":
                new ProcessBuilder("kill", "-KILL", Long.toString(ProcessHandle.current().pid())).start().waitFor();
                Thread.sleep(10000);
                System.exit(5);
            case "flood": {
                byte[] bytes = new byte[20000];
                for (int i = 0; i < bytes.length; i++) bytes[i] = (byte) ('a' + (i / 1000) % 26);
                System.out.write(bytes, 0, bytes.length);
                System.out.flush();
                System.exit(3);
            }
            case "blank":
                System.out.print("   \n\n  \t \n");
                System.out.flush();
                System.exit(1);
            case "leading":
                System.out.print("   indented line\n");
                System.out.flush();
                System.exit(1);
            case "mixed":
                System.out.print("out-1\n");
                System.out.flush();
                System.err.print("err-1\n");
                System.err.flush();
                System.out.print("out-2\n");
                System.out.flush();
                System.exit(2);
            case "orphan": {
                Process sleeper = new ProcessBuilder("sleep", "30").inheritIO().start();
                writeAtomically("client.orphan", Long.toString(sleeper.pid()));
                System.out.print("left a sleeper behind\n");
                System.out.flush();
                System.exit(4);
            }
            default:
                System.out.println("unknown mode " + mode);
                System.exit(99);
        }
    }
}
)java";

}  // namespace

std::string fakeJavaScript(const std::string& version) {
    // The directory goes away when the function returns, so only the script's text outlives it.
    tempDir dir;
    return readFile(makeFakeRuntime(dir.path, version));
}

std::string versionBanner(const std::string& version) {
    tempDir dir;
    // The banner comes from actually running the fake java with -version, so it is exactly what
    // the runtimes print.
    const programRun run = runProgram({makeFakeRuntime(dir.path, version), "-version"});
    if (run.status != 0) throw std::runtime_error("the fake java failed: " + run.output);
    return run.output;
}

void writeFakeJava(const std::string& path, const std::string& version) {
    // Splits at the last slash: "/h/bin/java" gives the directory "/h/bin" and the name "java". A
    // bare name has no slash and throws.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) throw std::runtime_error("writeFakeJava needs a path with a directory: " + path);
    runGenerator({path.substr(0, slash), "--java", path.substr(slash + 1), "--version", version});
}

std::string makeFakeRuntime(const std::string& home, const std::string& version, javaLayout layout) {
    // With home "/h" and jreBin this gives "/h/jre/bin/java".
    const std::string java = home + "/" + layoutPath(layout);
    writeFakeJava(java, version);
    return java;
}

std::string programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    // When PATH is unset, it falls back to searching /usr/bin and then /bin.
    const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The test uses <= so the entry after the last colon is visited. start then passes the end and
    // stops the loop.
    while (start <= dirs.size()) {
        size_t colon = dirs.find(':', start);
        if (colon == std::string::npos) colon = dirs.size();
        const std::string dir = dirs.substr(start, colon - start);
        start = colon + 1;
        // Empty and relative entries are skipped: "/a::b:/c" searches only /a and /c.
        if (dir.empty() || dir.front() != '/') continue;
        const std::string candidate = dir + "/" + name;
        // The first executable match in PATH order wins.
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return name;
}

const std::string& realJavaExecutable() {
    // A function-local static, so the PATH search and link resolution run on the first call only,
    // and concurrent first calls initialise it once.
    static const std::string found = [] {
        const std::string java = programOnPath("java");
        // A bare result means no java was found on PATH, and /usr/bin/java is assumed. A found
        // path is resolved through its links.
        return java.front() == '/' ? fs::canonical(java).string() : std::string("/usr/bin/java");
    }();
    return found;
}

std::string makeLaunchRuntime(const std::string& home) {
    runGenerator({home, "--run", realJavaExecutable()});
    return home + "/bin/java";
}

std::string makeScriptedLaunchRuntime(const std::string& home, const std::string& clientScript) {
    runGenerator({home, "--client-script", clientScript});
    return home + "/bin/java";
}

std::string fakeClientJarSource() { return clientSource; }

std::string fakeClientJar(const std::string& cacheDir) {
    char key[32];
    // The key is the source's hash as 16 zero-padded hex digits, so each client text gets its own
    // directory.
    std::snprintf(key, sizeof key, "%016zx", std::hash<std::string>{}(clientSource));
    const std::string dir = cacheDir + "/fake-client-" + key;
    const std::string jar = dir + "/client.jar";
    // This fast path takes no lock once the jar exists.
    if (fs::exists(jar)) return jar;

    fs::create_directories(cacheDir);
    // The lock file is shared by every test process using this cache. The exclusive lock lasts
    // while this descriptor stays open.
    const scopedFd lock(::open((cacheDir + "/fake-client.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.fd < 0 || ::flock(lock.fd, LOCK_EX) != 0) throw std::runtime_error("cannot lock the client jar cache");
    // This is checked again under the lock, so only one process compiles.
    if (fs::exists(jar)) return jar;  // another test process built it while we waited

    // The build happens in a temporary directory, so a failed or half-finished build never lands
    // in the cache.
    tempDir build;
    writeFile(build / "src/Main.java", clientSource);
    const programRun javac =
        runProgram({jdkTool("javac"), "--release", "11", "-d", build / "classes", build / "src/Main.java"});
    if (javac.status != 0) throw std::runtime_error("javac failed: " + javac.output);
    const programRun packer = runProgram({jdkTool("jar"), "--create", "--file", build / "client.jar", "--main-class",
                                          "Main", "-C", build / "classes", "."});
    if (packer.status != 0) throw std::runtime_error("jar failed: " + packer.output);
    fs::create_directories(dir);
    // The jar appears at its cache path only by this rename, after it is complete, so the exists
    // checks above never see a partial jar.
    fs::rename(build / "client.jar", jar);
    return jar;
}

programRun runProgram(const std::vector<std::string>& argv) {
    auto pipe = makeOutputPipe();
    if (!pipe) throw std::runtime_error(pipe.error().message);
    auto pid = spawnChild({.program = argv.at(0),
                           .args = std::vector<std::string>(argv.begin() + 1, argv.end()),
                           .outputFd = pipe->writeEnd.fd});
    // This drops our copy of the write end. Otherwise the read loop would never see end-of-file,
    // because the pipe would stay open even after the child exits.
    pipe->writeEnd = {};
    programRun run;
    // When the start fails, status stays -1 and the output carries the error message.
    if (!pid) {
        run.output = pid.error().message;
        return run;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(pipe->readEnd.fd, buf, sizeof buf);
        // An interrupted read is retried, while end-of-file or any other error ends the loop.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        run.output.append(buf, static_cast<size_t>(n));
    }
    // The child is reaped only after its output is drained, so a child that fills the pipe is not
    // left blocked while we wait.
    const std::optional<int> status = waitForChild(*pid);
    run.status = status ? exitCodeOf(*status) : -1;
    return run;
}

}  // namespace quillmar::test
