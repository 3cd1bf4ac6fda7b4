/*
 * Judges an update run: a failed run keeps its error message, a good run without client.jar fails
 * as a missing client, and otherwise the outcome is ready with empty texts.
 */
#include "update/update_outcome.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "app/player_texts.hpp"

namespace quillmar {
namespace {

updateOutcome failed(std::string_view title, std::string message) {
    // The body is built before message is moved into lastError below, which keeps the bare text.
    std::string body = withLauncherVersion(message);
    return updateOutcome{false, std::string(title), std::move(body), std::move(message)};
}

}  // namespace

updateOutcome updateOutcomeOf(const result<>& run, bool clientPresent, const std::string& clientPath) {
    if (!run) return failed(panelTitles::updateFailed, run.error().message);
    if (!clientPresent)
        return failed(panelTitles::missingClient,
                      "client.jar is missing after a successful update check.\n\nExpected:\n" + clientPath);
    return updateOutcome{true, "", "", ""};
}

}  // namespace quillmar
