/*
 * Builds the status-line texts that carry numbers and adds the version line to error bodies.
 */
#include "app/player_texts.hpp"

#include "app/launcher_version.hpp"

namespace quillmar {

namespace stages {

std::string transferProgressText(std::string_view label, int64_t megabytes) {
    // For example, the label "Downloading cache" with 12 gives "Downloading cache (12MB)...".
    return std::string(label) + " (" + std::to_string(megabytes) + "MB)...";
}

std::string retryingDownloadText(int attempt, int attempts) {
    return "Retrying download (" + std::to_string(attempt) + "/" + std::to_string(attempts) + ")...";
}

std::string tryingMirrorText(std::string_view label, size_t position, size_t count) {
    return std::string(label) + " (trying mirror " + std::to_string(position) + "/" + std::to_string(count) + ")...";
}

std::string waitingForUpdateLockText(pid_t holderPid) {
    // A pid of zero or below means the lock holder is unknown, so no process number is shown.
    if (holderPid <= 0) return "Waiting for another Quillmar Launcher to finish updating...";
    return "Waiting for another Quillmar Launcher (process " + std::to_string(holderPid) + ") to finish updating...";
}

}  // namespace stages

std::string withLauncherVersion(std::string_view body) {
    return std::string(body) + "\n\nLauncher version: " + std::string(launcherVersion);
}

}  // namespace quillmar
