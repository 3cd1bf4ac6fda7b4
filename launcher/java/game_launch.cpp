#include "java/game_launch.hpp"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "app/debug_log.hpp"
#include "app/files.hpp"
#include "app/paths.hpp"
#include "app/player_texts.hpp"
#include "app/process.hpp"
#include "java/discovery.hpp"
#include "java/managed_runtime.hpp"

namespace quillmar {
namespace {

const std::vector<std::string> clientArgs = {"-Xms512m", "-Xmx2048m", "-jar", "client.jar"};

// The client's command line as a failure message shows it: the java path and clientArgs, spaced.
std::string clientCommandLine(const std::string& java) {
    std::string line = java;
    for (const std::string& arg : clientArgs)
        line += " " + arg;
    return line;
}

std::chrono::milliseconds windowToWait(std::chrono::milliseconds requested) {
    const std::optional<earlyExitWindowFunction> override = earlyExitWindowOverride.current();
    return override ? (*override)(requested) : requested;
}

// True when `text` holds nothing but ASCII white space.
bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

std::string clientFailedBody(int exitCode, const std::string& java, const std::string& workDir,
                             const std::string& output) {
    std::string body = "The game process exited immediately (exit code " + std::to_string(exitCode) + ").\n\n" +
                       clientCommandLine(java) + "\nWorking directory: " + workDir + "\nJava: " + java;
    // Cut by bytes: the last bytes are the ones that explain a crash.
    const std::string tail =
        output.size() > clientOutputTailLimit ? output.substr(output.size() - clientOutputTailLimit) : output;
    if (isBlank(tail)) return body + "\n\n(No output captured.)";
    return body + "\n\nOutput:\n" + tail;
}

launchResult failure(std::string_view title, std::string body) { return {false, std::string(title), std::move(body)}; }

}  // namespace

launchResult launchGame(const statusReporter& report, const std::string& lastUpdateError,
                        std::chrono::milliseconds window) {
    const std::string jar = clientJarPath();
    if (!fileExists(jar)) {
        std::string body = "Could not find client.jar.\n\nExpected:\n" + jar;
        if (!lastUpdateError.empty())
            body += "\n\nLast update error:\n" + lastUpdateError;
        else
            body += "\n\nCheck your internet connection and restart the launcher.";
        return failure(panelTitles::missingClient, body);
    }

    std::string java = resolveClientJavaExecutable();
    if (java.empty()) {
        if (report) report(stages::settingUpJavaRuntime.text, stages::settingUpJavaRuntime.percent);
        if (auto installed = ensureManagedJRE(report); !installed) {
            return failure(panelTitles::javaSetupFailed, "Could not download or install the Java runtime.\n\nTried:\n" +
                                                             describeJavaSearchPaths() + "\n\n" +
                                                             installed.error().message);
        }
        java = resolveClientJavaExecutable();
    }
    if (java.empty()) {
        return failure(panelTitles::javaSetupFailed,
                       "Could not prepare the Java runtime.\n\nTried:\n" + describeJavaSearchPaths() +
                           "\n\nCheck your internet connection and restart the launcher.");
    }

    const std::string workDir = launcherDir();
    agentDebugLog("H4", "java:launchGame", "starting client process",
                  {{"resolvedJava", java}, {"launchJava", java}, {"workDir", workDir}});

    auto pipe = makeOutputPipe();
    if (!pipe) return failure(panelTitles::launchFailed, pipe.error().message);
    auto pid = spawnChild({.program = java, .args = clientArgs, .workDir = workDir, .outputFd = pipe->writeEnd.fd});
    pipe->writeEnd = {};  // only the client writes; our copy would keep the stream from ending
    if (!pid) return failure(panelTitles::launchFailed, "Failed to launch the game.\n\n" + pid.error().message);

    // Only the window is waited here. A client still running then is left to run; what goes on
    // reading its output and reaps it needs nothing from this launch, so the launcher can exit at once.
    auto watch =
        watchChild(*pid, std::move(pipe->readEnd),
                   {.outputLimit = clientOutputLimit, .timeLimit = windowToWait(window), .killAtTimeLimit = false});
    if (!watch) return failure(panelTitles::launchFailed, "Failed to watch the game.\n\n" + watch.error().message);
    if (watch->outlivedTimeLimit) return {true, {}, {}};

    const int exitCode = watch->waitStatus ? exitCodeOf(*watch->waitStatus) : -1;
    return failure(panelTitles::clientFailedToStart, clientFailedBody(exitCode, java, workDir, watch->output));
}

constinit testOverride<earlyExitWindowFunction> earlyExitWindowOverride;

}  // namespace quillmar
