#include "app/build_config.hpp"

#include <mutex>

namespace quillmar {
namespace {

std::mutex overridesMu;
hostOverrides overrides;  // guarded by overridesMu

std::string pick(const std::string hostOverrides::* field, const char* compiledIn) {
    std::lock_guard lock(overridesMu);
    const std::string& replacement = overrides.*field;
    return replacement.empty() ? std::string(compiledIn) : replacement;
}

}  // namespace

std::string websiteHost() { return pick(&hostOverrides::website, QUILLMAR_WEBSITE_HOST); }
std::string downloadHost() { return pick(&hostOverrides::download, QUILLMAR_DOWNLOAD_HOST); }
std::string manifestHost() { return pick(&hostOverrides::manifest, QUILLMAR_MANIFEST_HOST); }
std::string adoptiumApiHost() { return pick(&hostOverrides::adoptiumApi, QUILLMAR_ADOPTIUM_API_HOST); }
std::string debugLogDir() { return QUILLMAR_DEBUG_LOG_DIR; }

void overrideHostsForTesting(const hostOverrides& hosts) {
    std::lock_guard lock(overridesMu);
    overrides = hosts;
}

}  // namespace quillmar
