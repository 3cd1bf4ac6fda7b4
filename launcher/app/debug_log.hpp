// The diagnostic event log: one JSON record per call, appended to a file in the working directory.
//
// Index:
//   debugValue, debugData   the caller's values: texts, booleans or integers by key
//   debugLogPath            the file the records go to
//   encodeDebugRecord       one record's bytes, line feed included
//   agentDebugLog           builds, encodes and appends one record; never reports a failure
//
// Records are compact JSON with keys in ascending byte order at every level; "<", ">" and "&"
// and U+2028/U+2029 are escaped, and invalid UTF-8 becomes U+FFFD, so a line is always valid
// JSON whatever a caller passes in.
//
// The names are fixed on purpose and must not be "tidied": the file name "debug-b34efe.log", the
// function name agentDebugLog and the record ids ("H3" for a Java probe, "H4" for a game start,
// the "ui:..." and "B" events) are what the tools that read these logs look for. A record's id is
// the question it was added to answer, not a severity.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace quillmar {

using debugValue = std::variant<std::string, bool, std::int64_t>;
using debugData = std::map<std::string, debugValue>;

// The log file: the file name "debug-b34efe.log", below the build-time directory when one is set.
std::string debugLogPath();

// The record for one event at `timestampMs` (milliseconds since the epoch), ending in "\n".
std::string encodeDebugRecord(const std::string& hypothesisId, const std::string& location, const std::string& message,
                              const debugData& data, std::int64_t timestampMs);

// Appends one record (open, one write, close) under the log's own mutex. Failures are silent.
// Only a regular file takes records: a link, a named pipe or anything else at the log's name
// means no record, and the call never waits on what it opens.
void agentDebugLog(const std::string& hypothesisId, const std::string& location, const std::string& message,
                   const debugData& data = {});

}  // namespace quillmar
