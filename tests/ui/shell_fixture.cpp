/*
 * Reads back what the launcher wrote into the isolated home: the debug log as one JSON record per
 * line, and the settings file as raw bytes. Each call rereads the file, so results show it as it
 * is at that moment.
 */
#include "shell_fixture.hpp"

#include <fstream>
#include <sstream>

#include "app/debug_log.hpp"
#include "app/paths.hpp"

namespace quillmar::test {

std::vector<nlohmann::json> debugEvents() {
    std::vector<nlohmann::json> out;
    // A missing log leaves the stream failed, so getline never succeeds and the result is empty. A
    // line that is not JSON makes parse throw and fails the test.
    std::ifstream in(debugLogPath(), std::ios::binary);
    for (std::string line; std::getline(in, line);)
        out.push_back(nlohmann::json::parse(line));
    return out;
}

std::vector<nlohmann::json> eventsAt(const std::string& location) {
    std::vector<nlohmann::json> out;
    for (auto& e : debugEvents()) {
        // at() throws on a record without "location". Moving out is fine because the vector is
        // this call's own temporary.
        if (e.at("location") == location) out.push_back(std::move(e));
    }
    return out;
}

std::vector<std::string> locationsOf(const std::vector<nlohmann::json>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
        out.push_back(e.at("location").get<std::string>());
    return out;
}

std::optional<std::string> settingsBytes() {
    std::ifstream in(settingsFile(), std::ios::binary);
    // Keeps an absent file (nullopt) apart from an empty one (empty string).
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace quillmar::test
