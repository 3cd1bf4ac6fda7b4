// Shared pieces of the network tests: a server with the launcher pointed at it, a scratch
// directory, recorded progress reports and reproducible test bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/status_reporter.hpp"
#include "support/launcher_hosts.hpp"
#include "support/temp_dir.hpp"

namespace quillmar::test {

// `size` bytes that differ from position to position, so a shifted or repeated range shows.
inline std::string patternedBytes(size_t size, unsigned seed = 1) {
    std::string out(size, '\0');
    unsigned state = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        out[i] = static_cast<char>(state >> 16);
    }
    return out;
}

// One (text, percent) report.
using report = std::pair<std::string, int>;

// A server, the launcher's hosts and trust pointed at it, a scratch directory and a reporter
// that records what it is told.
class netTest : public ::testing::Test {
protected:
    httpsServer server;
    scopedLauncherHosts hosts{server};
    tempDir dir;
    std::vector<report> reports;
    statusReporter reporter = [this](const std::string& text, int percent) { reports.emplace_back(text, percent); };
};

}  // namespace quillmar::test
