// How transfer failures are worded, and which of them are worth resuming.
//
// Index:
//   transferFailure          what libcurl and the socket said about a failed exchange
//   transferFailureWords     the launcher's words for a failure (one table, in http_errors.cpp)
//   transferFailureText      the whole message: "<words> (<libcurl's detail>)"
//   transferPhase            the stages of one exchange that each have a time limit
//   phaseTimeoutText         the words for a stage that outlived its limit (one table)
//   lowSpeedTimeoutText      the words for a body that fell below the low-speed floor
//   isTransientDownloadErr   true when an error's text names a condition worth resuming
//
// The retry logic decides on an error's text alone, so every condition that a later attempt can
// cure (a reset, a refused connection, a time-out, a body cut short, a broken pipe, a damaged TLS
// record) must come out of here carrying the words isTransientDownloadErr looks for.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "app/error.hpp"

namespace quillmar {

// A failed libcurl exchange as libcurl reports it.
struct transferFailure {
    int curlCode = 0;    // the CURLcode of the transfer
    int osErrno = 0;     // CURLINFO_OS_ERRNO: the socket's errno, 0 when none was recorded
    std::string detail;  // libcurl's error buffer (or curl_easy_strerror when it was empty)
};

// The launcher's words for the failure, e.g. "connection reset by peer" or "unexpected EOF".
// `proxyVariable` is the environment variable the request's proxy came from, as it was set ("" for
// none); a proxy setting libcurl cannot use is named by it: "bad proxy setting in https_proxy".
std::string transferFailureWords(const transferFailure& failure, const std::string& proxyVariable = {});

// The words followed by libcurl's own detail in parentheses, for the player and the maintainer.
// User information of a URL in the detail is redacted; a detail that quotes a proxy setting
// (which need not be a URL at all, so cannot be redacted reliably) is replaced by our own words.
std::string transferFailureText(const transferFailure& failure, const std::string& proxyVariable = {});

// The stages of one exchange, in order; each has its own time limit. A redirect starts again at
// `connecting` when it needs a new connection, or at `awaitingHead` when it reuses one.
enum class transferPhase {
    connecting,    // name lookup and TCP connect, until the socket is established
    handshake,     // from the established socket until the request is sent (TLS, proxy tunnel)
    awaitingHead,  // from the sent request until the blank line that ends the response head
    body,          // the body: the limit is on the silence since the last byte received
};

// The words for a phase that outlived `limit`. A silent connect or body says "i/o timeout", so a
// later attempt resumes; the handshake and head limits use the words of a refused exchange.
std::string phaseTimeoutText(transferPhase phase, std::chrono::milliseconds limit);

// The words for a body that delivered fewer than `floorBytes` in the last `window`:
// "read: i/o timeout (less than 1 KiB received in 60 s)", so that a later attempt resumes.
std::string lowSpeedTimeoutText(int64_t floorBytes, std::chrono::milliseconds window);

// True when the lowered message contains one of the words of a condition that a later attempt
// can cure. The decision rests on the text alone.
bool isTransientDownloadErr(const error& e);

// Same for an operation's outcome: no error is never transient.
bool isTransientDownloadErr(const result<>& outcome);

}  // namespace quillmar
