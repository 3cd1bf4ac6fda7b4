#include "net/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "app/files.hpp"
#include "app/paths.hpp"
#include "app/player_texts.hpp"
#include "app/scoped_fd.hpp"
#include "app/text.hpp"
#include "net/atomic_replace.hpp"
#include "net/http_errors.hpp"
#include "net/http_exchange.hpp"
#include "net/http_head.hpp"

namespace quillmar {
namespace {

// Deletes a partial file; one that is already gone counts as deleted.
result<> removePartFile(const std::string& partPath) {
    if (::unlink(partPath.c_str()) != 0 && errno != ENOENT) return fail(localFileError("remove", partPath, errno));
    return {};
}

// Progress of one download: its label and megabytes at a percent between from and to. A body
// arrives in pieces of a few KiB, so most pieces change neither figure the player sees; a report
// is built and made only when one of them changes.
class progressReport {
public:
    progressReport(const statusReporter& reporter, const std::string& label, int from, int to)
        : reporter(reporter), label(label), from(from), to(to) {}

    // Whether `written` of `total` bytes shows differently from the last report.
    bool changesAt(int64_t written, int64_t total) const {
        if (!reporter || total <= 0) return false;
        return written / 1048576 != shownMegabytes || downloadPercent(written, total, from, to) != shownPercent;
    }

    void show(int64_t written, int64_t total) {
        shownMegabytes = written / 1048576;
        shownPercent = downloadPercent(written, total, from, to);
        reporter(stages::transferProgressText(label, shownMegabytes), shownPercent);
    }

private:
    const statusReporter& reporter;
    const std::string& label;
    int from;
    int to;
    int64_t shownMegabytes = -1;
    int shownPercent = -1;
};

// The body arrives in pieces of at most one TLS record (16 KiB); they are gathered and written
// in blocks of this size, or before a report shows a new figure, which takes most of the system
// calls out of a download.
constexpr size_t writeBlockBytes = 1 << 20;

// Bytes on their way into the partial file: gathered into blocks, written, and then shown to the
// watcher, which so sees only bytes that are in the file.
class partFileWriter {
public:
    partFileWriter(const std::string& partPath, const partFileWatcher& watcher)
        : partPath(partPath), watcher(watcher) {}

    result<> add(int fd, std::string_view bytes) {
        if (pending.empty() && bytes.size() >= writeBlockBytes) return store(fd, bytes);
        if (pending.capacity() < writeBlockBytes) pending.reserve(writeBlockBytes);
        pending.append(bytes);
        if (pending.size() < writeBlockBytes) return {};
        return flush(fd);
    }

    // Writes what is gathered; the partial file then holds every byte added.
    result<> flush(int fd) {
        if (pending.empty()) return {};
        result<> stored = store(fd, pending);
        pending.clear();
        return stored;
    }

    // Forgets what is gathered (the partial file starts again).
    void drop() { pending.clear(); }

private:
    result<> store(int fd, std::string_view bytes) {
        if (auto stored = writeAll(fd, bytes, partPath); !stored) return fail(stored.error());
        if (watcher.wrote) watcher.wrote(bytes);
        return {};
    }

    const std::string& partPath;
    const partFileWatcher& watcher;
    std::string pending;
};

// One request of a download and where its bytes go.
struct partialFetch {
    const std::string& url;
    std::string shownURL;  // the URL for messages, without its user information
    const std::string& partPath;
    const std::string& label;
    int from;
    int to;
    const statusReporter& reporter;
    const partFileWatcher& watcher;
};

// What one request did to the partial file.
struct fetchOutcome {
    result<> completed;         // success: the partial file holds the whole body and is closed
    bool rangeRefused = false;  // the server refused the asked range; nothing was written
};

// Asks for the body from `resumeAt` on (the whole body from 0) and writes it to the partial file:
// appended on a 206 answer, anew on a 200. A failure while copying deletes the partial file
// unless it is transient; a refused head leaves the partial file as it was.
fetchOutcome fetchIntoPartFile(const partialFetch& fetch, int64_t resumeAt) {
    const std::string& partPath = fetch.partPath;
    scopedFd part;
    int64_t written = 0;
    int64_t total = -1;
    fetchOutcome fetched;
    bool headRejected = false;  // the head was answered with an error: the partial file stays as it is
    progressReport progress(fetch.reporter, fetch.label, fetch.from, fetch.to);
    partFileWriter writer(partPath, fetch.watcher);

    auto onHead = [&](const responseHead& head) -> result<> {
        if (head.status == 200) {
            // A full body, even to a ranged request: start the partial file again from zero.
            (void)removePartFile(partPath);
            if (resumeAt > 0 && fetch.watcher.kept) fetch.watcher.kept(partPath, 0);
            // A fresh partial file is created 0666 (less the umask, like any new file). The 0644 of
            // the append below looks inconsistent but only applies when O_CREAT makes the file
            // there, i.e. when it vanished after its size was read: keep both as they are.
            part = scopedFd(::open(partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
            writer.drop();
            total = head.contentLength;
            written = 0;
        } else if (head.status == 206) {
            // Appending a range that starts anywhere but the end of the partial file would
            // corrupt it silently, so such an answer is refused before anything is written.
            if (int64_t start = contentRangeStart(head.contentRange); start >= 0 && start != resumeAt) {
                headRejected = true;
                fetched.rangeRefused = resumeAt > 0;
                return fail("HTTP 206 downloading " + fetch.shownURL + ": the answer starts at byte " +
                            std::to_string(start) + ", not at byte " + std::to_string(resumeAt));
            }
            part = scopedFd(::open(partPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
            written = resumeAt;
            total = head.contentLength > 0 ? resumeAt + head.contentLength : contentRangeTotal(head.contentRange);
        } else {
            headRejected = true;
            // Nothing past the end of the partial file: it is complete, or longer than the file
            // the server holds now.
            fetched.rangeRefused = head.status == 416 && resumeAt > 0;
            return fail("HTTP " + std::to_string(head.status) + " downloading " + fetch.shownURL);
        }
        if (part.fd < 0) {
            headRejected = true;
            return fail(localFileError("open", partPath, errno));
        }
        return {};
    };
    auto onBody = [&](const char* data, size_t size) -> result<> {
        if (auto stored = writer.add(part.fd, std::string_view(data, size)); !stored) return fail(stored.error());
        written += static_cast<int64_t>(size);
        if (progress.changesAt(written, total)) {
            // What a report shows is in the file: the gathered bytes go first.
            if (auto stored = writer.flush(part.fd); !stored) return fail(stored.error());
            progress.show(written, total);
        }
        return {};
    };

    // Told before the request, so that a watcher reading the kept bytes does not hold up a
    // connection; a server that sends the whole file instead makes it start again from zero.
    if (fetch.watcher.kept) fetch.watcher.kept(partPath, resumeAt);
    exchangeOutcome outcome =
        runExchange(fetch.url, std::chrono::seconds{0}, resumeAt > 0 ? "bytes=" + std::to_string(resumeAt) + "-" : "",
                    onHead, onBody);
    fetched.completed = std::move(outcome.completed);
    if (!outcome.gotHead || headRejected) return fetched;

    // What the body delivered goes into the partial file whether the exchange ended well or not:
    // after a transient failure the next call resumes from it. The close is checked: it may be
    // the only report of a write that failed.
    result<> closed = writer.flush(part.fd);
    if (const int err = part.close(); err != 0 && closed) closed = fail(localFileError("close", partPath, err));

    // A byte that did not reach the file makes the partial file worthless, whatever else happened.
    if (!closed) {
        (void)removePartFile(partPath);
        fetched.completed = std::move(closed);
        return fetched;
    }
    if (!fetched.completed && !keepsPartFile(fetched.completed.error())) (void)removePartFile(partPath);
    return fetched;
}

}  // namespace

std::string partPathFor(const std::string& destination) { return destination + ".part"; }

bool keepsPartFile(const error& failure) { return isTransientDownloadErr(failure); }

void discardPartFileUnlessResumable(const std::string& destination, const error& failure) {
    if (!keepsPartFile(failure)) discardPartFile(destination);
}

void discardPartFile(const std::string& destination) { (void)removePartFile(partPathFor(destination)); }

int64_t existingPartSize(const std::string& partPath) { return nonDirectorySize(partPath).value_or(0); }

result<> downloadFile(const std::string& url, const std::string& destination, const std::string& label, int from,
                      int to, const statusReporter& reporter, const partFileWatcher& watcher) {
    if (auto made = makeDirs(parentDir(destination)); !made) {
        error cause = made.error();
        cause.localFile = true;
        return fail(std::move(cause));
    }
    const std::string partPath = partPathFor(destination);
    const partialFetch target{url, redactURLUserInfo(url), partPath, label, from, to, reporter, watcher};
    fetchOutcome fetched = fetchIntoPartFile(target, existingPartSize(partPath));
    if (fetched.rangeRefused) {
        // The partial file does not belong to what the server holds now (it is as long as the
        // file or longer, or the answer starts elsewhere): it can never be resumed, so it goes,
        // and the whole file is asked for once more.
        if (auto removed = removePartFile(partPath); !removed) return fail(removed.error());
        fetched = fetchIntoPartFile(target, 0);
    }
    if (!fetched.completed) return fail(fetched.completed.error());
    if (auto replaced = atomicReplace(partPath, destination); !replaced) {
        (void)removePartFile(partPath);
        return fail(replaced.error());
    }
    return {};
}

int downloadPercent(int64_t written, int64_t total, int from, int to) {
    int64_t share = written * 100 / total;
    if (share > 100) share = 100;
    return static_cast<int>(from + share * (to - from) / 100);
}

}  // namespace quillmar
