#include "update/update_outcome.hpp"

#include <utility>

#include "app/launcher_version.hpp"

namespace quillmar {
namespace {

updateOutcome failed(std::string title, std::string message) {
    std::string body = message + std::string(launcherVersionSeparator) + std::string(launcherVersion);
    return updateOutcome{false, std::move(title), std::move(body), std::move(message)};
}

}  // namespace

updateOutcome updateOutcomeOf(const result<>& run, bool clientPresent, const std::string& clientPath) {
    if (!run) return failed("Update Failed", run.error().message);
    if (!clientPresent)
        return failed("Missing Client",
                      "client.jar is missing after a successful update check.\n\nExpected:\n" + clientPath);
    return updateOutcome{true, "", "", ""};
}

}  // namespace quillmar
