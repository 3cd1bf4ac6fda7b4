// What one update run tells the player, stage by stage: every status text and percent of the
// run in one table, in the order a full run reports them.
//
// The percents are absolute positions of the one progress bar and deliberately not monotonic:
// the Java step may reach 20 (while it installs a runtime) before the manifest step reports 10,
// and the cache transfer starts again at 20 after "Downloading new cache..." at 25.
//
// Index:
//   updateStage            one status text with its percent
//   transferRange          the span of the bar one download moves through, with its label
//   preparingJava ... upToDate   the stages, in order (waiting for another launcher's run comes
//                                first when it happens: app/update_lock.hpp words it)
//   cacheTransfer, clientTransfer     the two downloads
#pragma once

namespace quillmar::stages {

struct updateStage {
    const char* text;
    int percent;
};

struct transferRange {
    const char* label;  // "<label> (<MB>MB)..." while it runs
    int from;
    int to;
};

inline constexpr updateStage preparingJava{"Preparing Java runtime...", 5};  // the runtime install reports 8 to 20
inline constexpr updateStage fetchingManifest{"Fetching remote version info...", 10};
inline constexpr updateStage offline{"Could not check for updates. Using installed client.", 100};  // ends the run
inline constexpr updateStage downloadingCache{"Downloading new cache...", 25};
inline constexpr transferRange cacheTransfer{"Downloading cache", 20, 40};
inline constexpr updateStage extractingCache{"Extracting cache...", 45};
inline constexpr updateStage downloadingClient{"Downloading new client...", 55};
inline constexpr transferRange clientTransfer{"Downloading client", 55, 85};
inline constexpr updateStage savingManifest{"Saving version info...", 95};
inline constexpr updateStage upToDate{"Quillmar is up to date!", 100};

}  // namespace quillmar::stages
