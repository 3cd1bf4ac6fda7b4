// The update run: the body of the update worker, started once per program start.
//
// Index:
//   runUpdates     ensures Java, fetches the manifest, brings cache and client up to date,
//                  stores the manifest; reports every stage through the reporter
#pragma once

#include "app/error.hpp"
#include "app/status_reporter.hpp"

namespace quillmar {

// Brings the installation up to date. The percents reported are absolute positions and are not
// monotonic (the Java step may reach 20 before the manifest step reports 10). Returns the first
// failure, whose message is shown to the player in full.
result<> runUpdates(const statusReporter& report);

}  // namespace quillmar
