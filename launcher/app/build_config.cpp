#include "app/build_config.hpp"

#include <optional>

namespace quillmar {

constinit testOverride<hostOverrides> launcherHostsOverride;

namespace {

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
std::string debugLogDir() { return QUILLMAR_DEBUG_LOG_DIR; }

}  // namespace quillmar
