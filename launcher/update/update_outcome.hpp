// What the end of an update run means for the launcher: ready to launch, or failed with the texts
// the error panel shows. The window's record and the headless check both judge a run with it, so
// the two can never disagree.
//
// Index:
//   updateOutcome        ready, or the failure's panel title, panel body and message
//   updateOutcomeOf      judges a run from its result and whether client.jar is there
#pragma once

#include <string>

#include "app/error.hpp"

namespace quillmar {

struct updateOutcome {
    bool ready = false;     // the run ended well and client.jar is present
    std::string title;      // the error panel's title: "Update Failed" or "Missing Client"; empty when ready
    std::string body;       // the panel's body: the message, then the launcher version line; empty when ready
    std::string lastError;  // the message alone (what a later LAUNCH quotes); empty when ready
};

// A failed run fails with its error's message, unchanged (whether client.jar is there does not
// matter then). A run that ended well is ready when `clientPresent`, and otherwise fails as
// "Missing Client" naming `clientPath`. Pure: the caller tests the file.
updateOutcome updateOutcomeOf(const result<>& run, bool clientPresent, const std::string& clientPath);

}  // namespace quillmar
