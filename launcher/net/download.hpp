// The one resumable download: a file fetched into a partial file beside its destination, resumed
// with a range request, and moved into place only when complete.
//
// Index:
//   partPathFor        the partial file beside a destination: destination + ".part"
//   existingPartSize   size of a partial file, 0 when absent or unreadable
//   keepsPartFile      whether a failure leaves the partial file for the next call to resume
//   discardPartFileUnlessResumable  deletes the partial file after a failure that cannot be resumed
//   discardPartFile    deletes the partial file whatever it holds
//   partFileWatcher    sees what a download writes, for a caller that works on the bytes as they come
//   downloadFile       resumable streaming download into a destination, with progress
//   downloadPercent    where a download stands within its percent range
//
// Transport failures are worded by http_errors.hpp so that isTransientDownloadErr can tell a
// resumable failure from its text. Nothing here retries or verifies content, but every decision
// to delete a partial file is made here, including those of the callers that do.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/error.hpp"
#include "app/status_reporter.hpp"

namespace quillmar {

// destination + ".part".
std::string partPathFor(const std::string& destination);

// Size in bytes of the file at `partPath`; 0 when it is absent, unreadable or a directory.
int64_t existingPartSize(const std::string& partPath);

// True when a download that failed with `failure` keeps its partial file: the failure is transient
// (isTransientDownloadErr), so the next call resumes where this one stopped.
bool keepsPartFile(const error& failure);

// For a caller whose download of `destination` failed with `failure`: deletes the partial file
// unless keepsPartFile(failure). Failures of the deletion are ignored.
void discardPartFileUnlessResumable(const std::string& destination, const error& failure);

// Deletes the partial file of `destination` whatever it holds (bytes that turned out wrong, say).
// Failures of the deletion are ignored.
void discardPartFile(const std::string& destination);

// Sees what a download puts in its partial file, so that a caller can work on the bytes as they
// arrive instead of reading the file back. Before the first byte of a request is written, `kept`
// says how many bytes at the start of the partial file stay (0: it starts empty); `partPath` names
// the file for a caller that wants to read them. `wrote` then gets every piece written after them,
// in order, once each. After a successful downloadFile the destination holds exactly the bytes
// kept at the last `kept` followed by the pieces written since. Either member may be empty.
struct partFileWatcher {
    std::function<void(const std::string& partPath, int64_t keptBytes)> kept;  // where the next bytes go
    std::function<void(std::string_view bytes)> wrote;                         // bytes just written
};

// Downloads `url` to `destination`, resuming from partPathFor(destination) when it holds bytes.
// Reports "<label> (<MB>MB)..." at a percent between `from` and `to` when the total is known,
// each time the megabytes or the percent written change (never the same pair twice in a row),
// and only once the partial file holds the bytes it counts; `reporter` may be empty. On success the destination holds
// exactly the body and no partial file is left; what a failure leaves behind depends on its kind (a transient one keeps
// the partial file for the next call). A partial file the server will not continue (a 416 answer, or a 206 whose
// Content-Range starts anywhere but its end) is deleted and the whole file asked for once more in the same call. Any
// other status than 200 or 206 leaves the partial file alone. An error from a local file operation (directory, partial
// file, rename) has localFile set. A URL in a message has its user information redacted. `watcher` is told of every
// byte the partial file keeps or gets.
result<> downloadFile(const std::string& url, const std::string& destination, const std::string& label, int from,
                      int to, const statusReporter& reporter, const partFileWatcher& watcher = {});

// The progress bar position after `written` of `total` bytes (total > 0) for a download that
// occupies from..to: P = written*100/total capped at 100, then from + P*(to-from)/100, in integers.
int downloadPercent(int64_t written, int64_t total, int from, int to);

}  // namespace quillmar
