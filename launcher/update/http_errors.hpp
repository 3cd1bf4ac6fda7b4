// How transfer failures are worded, and which of them are worth resuming.
//
// Index:
//   transferFailure          what libcurl and the socket said about a failed exchange
//   transferFailureWords     the launcher's words for a failure (one table, in http_errors.cpp)
//   transferFailureText      the whole message: "<words> (<libcurl's detail>)"
//   isTransientDownloadErr   true when an error's text names a condition worth resuming
//
// The retry logic decides on an error's text alone, so every condition that a later attempt can
// cure (a reset, a refused connection, a time-out, a body cut short, a broken pipe, a damaged TLS
// record) must come out of here carrying the words isTransientDownloadErr looks for.
#pragma once

#include <string>

#include "app/error.hpp"

namespace quillmar {

// A failed libcurl exchange as libcurl reports it.
struct transferFailure {
    int curlCode = 0;       // the CURLcode of the transfer
    int osErrno = 0;        // CURLINFO_OS_ERRNO: the socket's errno, 0 when none was recorded
    std::string detail;     // libcurl's error buffer (or curl_easy_strerror when it was empty)
};

// The launcher's words for the failure, e.g. "connection reset by peer" or "unexpected EOF".
std::string transferFailureWords(const transferFailure& failure);

// The words followed by libcurl's own detail in parentheses, for the player and the maintainer.
std::string transferFailureText(const transferFailure& failure);

// True when the lowered message contains one of the words of a condition that a later attempt
// can cure. The decision rests on the text alone.
bool isTransientDownloadErr(const error& e);

// Same for an operation's outcome: no error is never transient.
bool isTransientDownloadErr(const result<>& outcome);

}  // namespace quillmar
