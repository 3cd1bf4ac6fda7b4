/*
 * Resolves the build-time settings. A test override, when one is set, takes precedence over the
 * compiled-in macros. Hosts are chosen field by field, while the manifest keys are replaced as a
 * whole list.
 */
#include "app/build_config.hpp"

#include <optional>
#include <sstream>

namespace quillmar {

constinit testOverride<hostOverrides> launcherHostsOverride;
constinit testOverride<std::vector<std::string>> launcherManifestKeysOverride;

namespace {

// Takes a pointer to a member, so one function serves all four hosts. An empty field falls back on
// its own: overriding only manifest leaves the other three compiled-in.
std::string pick(const std::string hostOverrides::* field, const char* compiledIn) {
    const std::optional<hostOverrides> overrides = launcherHostsOverride.current();
    const std::string replacement = overrides ? (*overrides).*field : std::string();
    return replacement.empty() ? std::string(compiledIn) : replacement;
}

}  // namespace

std::string websiteHost() { return pick(&hostOverrides::website, QUILLMAR_WEBSITE_HOST); }
std::string downloadHost() { return pick(&hostOverrides::download, QUILLMAR_DOWNLOAD_HOST); }
std::string manifestHost() { return pick(&hostOverrides::manifest, QUILLMAR_MANIFEST_HOST); }
std::string adoptiumApiHost() { return pick(&hostOverrides::adoptiumApi, QUILLMAR_ADOPTIUM_API_HOST); }
// The one setting with no test override.
std::string debugLogDir() { return QUILLMAR_DEBUG_LOG_DIR; }

std::vector<std::string> manifestKeys() {
    // Any override present wins, even an empty list, which yields no keys whatever the build
    // holds.
    if (std::optional<std::vector<std::string>> keys = launcherManifestKeysOverride.current()) return *keys;
    // The build writes the keys separated by spaces, which base64 never holds.
    std::vector<std::string> keys;
    std::istringstream words(QUILLMAR_MANIFEST_KEYS);
    for (std::string key; words >> key;)
        keys.push_back(key);
    return keys;
}

}  // namespace quillmar
