/*
 * Runs the updates, writes progress to `out` as tab-separated lines, then writes a final "ready"
 * or "failed" line and returns 0 or 1 to match. oneLine escapes line breaks so each message stays
 * on one output line.
 */
#include "update/update_check.hpp"

#include <string>

#include "app/files.hpp"
#include "app/paths.hpp"
#include "update/update_outcome.hpp"
#include "update/update_run.hpp"

namespace quillmar {
namespace {

std::string oneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

}  // namespace

int runUpdateCheck(std::FILE* out) {
    const statusReporter report = [&](const std::string& text, int percent) {
        // Example: 42 and "Downloading" print "42\tDownloading\n"; each line is flushed so a
        // reader sees it at once.
        std::fprintf(out, "%d\t%s\n", percent, oneLine(text).c_str());
        std::fflush(out);
    };
    const result<> run = runUpdates(report);
    const std::string client = clientJarPath();
    // Ready needs both a run without error and client.jar present afterwards.
    const updateOutcome outcome = updateOutcomeOf(run, run.has_value() && fileExists(client), client);
    if (outcome.ready) {
        std::fprintf(out, "ready\n");
        std::fflush(out);
        return 0;
    }
    std::fprintf(out, "failed\t%s\t%s\n", oneLine(outcome.title).c_str(), oneLine(outcome.lastError).c_str());
    std::fflush(out);
    return 1;
}

}  // namespace quillmar
