#include "release_fixture.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <stdexcept>

#include "support/archive_builders.hpp"
#include "support/fake_java.hpp"
#include "update/verified_download.hpp"

namespace quillmar::test {

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("sha256 failed");
    }
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

const release& sharedRelease() {
    static tempDir dir;  // lives for the whole test process
    static const release built = [] {
        release r;
        r.client = "PK\x03\x04 client of release 1 ";
        for (int i = 0; i < 20000; ++i) r.client += static_cast<char>('a' + (i * 7) % 26);
        r.clientDigest = sha256Hex(r.client);
        r.cacheZipPath = dir / "cache.zip";
        // Zeros deflate to almost nothing, so a 50 MB data file costs little to serve.
        writeZip(r.cacheZipPath, {
                                     {.name = "Cache/LIVE/main_file_cache.dat2", .content = std::string(50'000'000, '\0')},
                                     {.name = "Cache/LIVE/main_file_cache.idx255", .content = "index"},
                                     {.name = "Cache/LIVE/maps/region.dat", .content = "region"},
                                 });
        r.cacheDigest = fileSHA256(r.cacheZipPath).value();
        return r;
    }();
    return built;
}

std::string manifestJSON(const std::string& clientHash, const std::string& cacheHash, const std::string& clientURL,
                         const std::string& cacheURL) {
    return "{\n  \"version\": \"1.4.0\",\n  \"timestamp\": \"2026-06-04T10:00:00Z\",\n  \"client_hash\": \"" + clientHash +
           "\",\n  \"cache_hash\": \"" + cacheHash + "\",\n  \"client_url\": \"" + clientURL +
           "\",\n  \"cache_url\": \"" + cacheURL + "\"\n}\n";
}

launcherHome::launcherHome(const httpsServer& server)
    : homeEnv("HOME", home.path), javaHomeEnv("JAVA_HOME", javaHome.path), hosts(server) {
    makeFakeRuntime(javaHome.path, "11.0.21");
}

}  // namespace quillmar::test
