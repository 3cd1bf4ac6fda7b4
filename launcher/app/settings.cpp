#include "app/settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "app/files.hpp"
#include "app/paths.hpp"
#include "app/scoped_fd.hpp"

namespace quillmar {
namespace {

constexpr size_t settingsSizeLimit = size_t{64} * 1024;  // the file holds three booleans

}  // namespace

launcherSettings parseSettings(const std::string& content) {
    const launcherSettings defaults;
    // Not a single JSON object (also a half-written file or trailing text) -> defaults.
    const auto doc = nlohmann::json::parse(content, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) return defaults;  // also covers discarded input and a bare null

    launcherSettings s;
    // Only this key also accepts the string "true", as older launchers wrote it that way.
    if (auto it = doc.find("openOnStartup"); it != doc.end()) {
        if (it->is_boolean()) {
            s.OpenOnStartup = it->get<bool>();
        } else if (it->is_string()) {
            s.OpenOnStartup = it->get<std::string>() == "true";
        } else {
            s.OpenOnStartup = false;  // null, number, array or object
        }
    }
    // A null turns the choice off; any other non-boolean keeps the default (on).
    const auto readFlag = [&](const char* key, bool& field) {
        auto it = doc.find(key);
        if (it == doc.end()) return;
        if (it->is_boolean())
            field = it->get<bool>();
        else if (it->is_null())
            field = false;
    };
    readFlag("desktopShortcut", s.DesktopShortcut);
    readFlag("pinToTaskbar", s.PinToTaskbar);
    return s;
}

std::string encodeSettings(const launcherSettings& settings) {
    const auto flag = [](bool v) { return v ? "true" : "false"; };
    return std::string("{\"openOnStartup\":") + flag(settings.OpenOnStartup) +
           ",\"desktopShortcut\":" + flag(settings.DesktopShortcut) +
           ",\"pinToTaskbar\":" + flag(settings.PinToTaskbar) + "}";
}

launcherSettings loadSettings() {
    // Read before the first frame: a named pipe in its place must not keep the window from
    // opening, nor a huge file fill the memory. Anything but a small regular file means defaults.
    auto content = readRegularFile(settingsFile(), settingsSizeLimit);
    if (!content) return {};
    return parseSettings(*content);
}

result<> saveSettings(const launcherSettings& settings) {
    if (auto made = makeDirs(launcherDir()); !made) return fail(made.error());
    const std::string bytes = encodeSettings(settings);
    const std::string path = settingsFile();
    // Rewritten in place: created 0644 when absent, truncated otherwise.
    // O_NONBLOCK: a named pipe in its place fails the save instead of freezing the window's Close.
    scopedFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0644));
    if (file.fd < 0) return fail(pathErrorText("open", path, errno));
    if (auto written = writeAll(file.fd, bytes, path); !written) return fail(written.error());
    if (const int err = file.close(); err != 0) return fail(pathErrorText("close", path, err));
    return {};
}

}  // namespace quillmar
