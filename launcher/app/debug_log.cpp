#include "app/debug_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

#include "app/build_config.hpp"
#include "app/paths.hpp"
#include "app/scoped_fd.hpp"

namespace quillmar {
namespace {

std::mutex logMu;  // serialises whole calls, so records never interleave

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the byte there starts none.
// Overlong forms, surrogates and code points above U+10FFFF are invalid.
size_t validUtf8Length(const std::string& s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + need >= s.size()) return 0;  // sequence cut short by the end
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (size_t k = 2; k <= need; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return need + 1;
}

void appendJsonString(std::string& out, const std::string& s) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                // Escaped so a record can be pasted into HTML without changing meaning.
                case '<': out += "\\u003c"; break;
                case '>': out += "\\u003e"; break;
                case '&': out += "\\u0026"; break;
                default:
                    if (c < 0x20) {
                        out += "\\u00";
                        out += hex[c >> 4];
                        out += hex[c & 0xF];
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        const size_t len = validUtf8Length(s, i);
        if (len == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        // U+2028 and U+2029 end lines in JavaScript; escape them.
        if (len == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
            out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
        } else {
            out.append(s, i, len);
        }
        i += len;
    }
    out += '"';
}

void appendValue(std::string& out, const debugValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        appendJsonString(out, *text);
    } else if (const auto* flag = std::get_if<bool>(&value)) {
        out += *flag ? "true" : "false";
    } else {
        out += std::to_string(std::get<std::int64_t>(value));
    }
}

// The log file opened for appending, or -1. Whatever already stands at the log's name in the
// working directory is not trusted: a link is not followed (records would land in its target), a
// named pipe must not block the caller (the update waits on it with its lock held), and only a
// regular file is written to.
scopedFd openLogFile() {
    scopedFd log(::open(debugLogPath().c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644));
    struct stat st{};
    if (log.fd >= 0 && (::fstat(log.fd, &st) != 0 || !S_ISREG(st.st_mode))) return {};
    return log;
}

}  // namespace

std::string debugLogPath() {
    const std::string dir = debugLogDir();
    return dir.empty() ? std::string("debug-b34efe.log") : joinPath(dir, "debug-b34efe.log");
}

std::string encodeDebugRecord(const std::string& hypothesisId, const std::string& location, const std::string& message,
                              const debugData& data, std::int64_t timestampMs) {
    // Keys are written in ascending byte order: data, hypothesisId, location, message, runId,
    // sessionId, timestamp. std::map orders the data keys the same way.
    std::string out = "{\"data\":{";
    bool first = true;
    for (const auto& [key, value] : data) {
        if (!first) out += ',';
        first = false;
        appendJsonString(out, key);
        out += ':';
        appendValue(out, value);
    }
    out += "},\"hypothesisId\":";
    appendJsonString(out, hypothesisId);
    out += ",\"location\":";
    appendJsonString(out, location);
    out += ",\"message\":";
    appendJsonString(out, message);
    out += ",\"runId\":\"launch-busy-ux\",\"sessionId\":\"b34efe\",\"timestamp\":";
    out += std::to_string(timestampMs);
    out += "}\n";
    return out;
}

void agentDebugLog(const std::string& hypothesisId, const std::string& location, const std::string& message,
                   const debugData& data) {
    std::lock_guard lock(logMu);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    const std::string record = encodeDebugRecord(hypothesisId, location, message, data, ms);
    const scopedFd log = openLogFile();
    if (log.fd < 0) return;
    // One write per record; a short or failed write is not retried or reported.
    [[maybe_unused]] const ssize_t written = ::write(log.fd, record.data(), record.size());
}

}  // namespace quillmar
