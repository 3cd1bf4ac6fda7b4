/*
 * Decides from the arguments whether to print help or the version and exit. It also builds both
 * texts from the build settings: the hosts, the manifest key fingerprints and the event log path.
 * answerCommandLine copies the arguments after the program name and asks readCommandLine for the
 * request. It then writes the chosen text to `out` and flushes it, and turns any write failure
 * into exit status 1 with the errno text on standard error.
 */
#include "app/command_line.hpp"

#include <cerrno>

#include "app/build_config.hpp"
#include "app/debug_log.hpp"
#include "app/files.hpp"
#include "app/launcher_version.hpp"
#include "app/manifest_keys.hpp"

namespace quillmar {
namespace {

// The event log's place as a reader of the help finds it: relative names are in the working
// directory of the program.
std::string eventLogPlace() {
    // An absolute path is shown as is. A relative one gets "./" in front and a note that it is
    // relative to the starting directory.
    const std::string path = debugLogPath();
    if (!path.empty() && path.front() == '/') return path;
    return "./" + path + " (in the directory it was started from)";
}

const char* const filesSection =
    "Files, below the home directory ($HOME):\n"
    "  ~/.quillmar/Launcher/         settings, the copy of the release manifest, the game client\n"
    "                                (client.jar) and the Java runtime it installed itself (jre/)\n"
    "  ~/.quillmar_live/cache/LIVE/  the game's data cache\n";

// Listed in both help texts, after each program's own variables.
const char* const networkEnvironment =
    "  SSL_CERT_FILE, SSL_CERT_DIR  certificates to trust for HTTPS instead of the system's\n"
    "  https_proxy, http_proxy, all_proxy, no_proxy (or in upper case)\n"
    "                               the proxy for every download, and the hosts that bypass it\n"
    "  JAVA_HOME, PATH              where a Java runtime of version 11 to 16 is looked for\n"
    "  HOME                         where the files above are kept\n";

}  // namespace

// Scans left to right and returns on the first match. For example, {"--version", "--help"} gives
// version, {"--", "--help"} gives none, and unknown arguments are skipped.
commandLineRequest readCommandLine(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (arg == "--help") return commandLineRequest::help;
        if (arg == "--version") return commandLineRequest::version;
    }
    return commandLineRequest::none;
}

std::string versionText() {
    std::string text = "Quillmar Launcher " + std::string(launcherVersion) + "\n" + "website " + websiteHost() + "\n" +
                       "download " + downloadHost() + "\n" + "manifest " + manifestHost() + "\n" + "adoptium " +
                       adoptiumApiHost() + "\n";
    // A publisher compares these with the fingerprints of the keys they sign with.
    for (const std::string& key : manifestKeys()) {
        // A key whose fingerprint fails prints its error message on the same "manifest key" line,
        // so the remaining keys still appear.
        auto fingerprint = manifestKeyFingerprint(key);
        text += "manifest key " + (fingerprint ? *fingerprint : fingerprint.error().message) + "\n";
    }
    return text;
}

namespace {

// The layout both programs' help shares: what the program does, the options, the files, the
// environment (the program's own variables before the network's), and the exit status.
std::string helpText(const std::string& usageAndPurpose, const std::string& ownEnvironment,
                     const std::string& exitStatus) {
    // Order: usage and purpose, options, files, the event log line, environment (own then
    // network), exit status.
    return usageAndPurpose +
           "\n"
           "  --help     print this help and exit\n"
           "  --version  print the version and the hosts this build talks to, and exit\n"
           "Other arguments are ignored.\n"
           "\n" +
           std::string(filesSection) + "  " + eventLogPlace() +
           "\n"
           "                                the diagnostic event log, appended\n"
           "\n"
           "Environment:\n" +
           ownEnvironment + std::string(networkEnvironment) + "\n" + exitStatus;
}

}  // namespace

std::string launcherHelpText() {
    return helpText(
        "Usage: quillmar-launcher [--help | --version]\n"
        "\n"
        "Keeps the Quillmar game client up to date and starts it. Opens one window on a Wayland or\n"
        "X11 desktop; meanwhile it makes sure a Java runtime of version 11 to 16 is present, fetches\n"
        "the release manifest over HTTPS, downloads what changed and unpacks the game cache. LAUNCH\n"
        "starts the game, and the launcher closes once the game has run for 3 seconds.\n",
        "  WAYLAND_DISPLAY, DISPLAY     the desktop to open the window on (Wayland when both are set)\n"
        "  SDL_VIDEODRIVER              x11 or wayland, to choose one\n",
        "Exit status: 0 after the window is closed or the game is launched, 1 when the window ends\n"
        "with an error (one line on standard error).\n");
}

// Passes an empty own environment, so only the network variables are listed.
std::string updateCheckHelpText() {
    return helpText(
        "Usage: quillmar-update-check [--help | --version]\n"
        "\n"
        "Runs the launcher's update once without a window, for the current home: makes sure a Java\n"
        "runtime of version 11 to 16 is present, fetches the release manifest over HTTPS, downloads\n"
        "what changed and unpacks the game cache. Prints every status report as PERCENT<TAB>TEXT,\n"
        "then \"ready\", or \"failed<TAB>TITLE<TAB>MESSAGE\" with line breaks written as \\n.\n",
        "", "Exit status: 0 when the client is ready, 1 when the update failed.\n");
}

// A nullopt return means no --help or --version was found, so the caller goes on to run normally.
std::optional<int> answerCommandLine(int argc, const char* const* argv, const std::string& helpText, std::FILE* out) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    const commandLineRequest request = readCommandLine(args);
    if (request == commandLineRequest::none) return std::nullopt;
    const std::string text = request == commandLineRequest::help ? helpText : versionText();
    // fputs returns a negative value on failure.
    const bool written = std::fputs(text.c_str(), out) >= 0;
    // A full disk or a closed pipe shows at the latest when the buffer is flushed.
    if (written && std::fflush(out) == 0) return 0;
    // Read right away, before fprintf can change errno.
    const int err = errno;
    // Falls back to "quillmar" when there is no argv[0] to name the program.
    const std::string name = argc > 0 && argv[0] != nullptr ? argv[0] : "quillmar";
    std::fprintf(stderr, "%s: write error: %s\n", name.c_str(), errnoText(err).c_str());
    return 1;
}

}  // namespace quillmar
