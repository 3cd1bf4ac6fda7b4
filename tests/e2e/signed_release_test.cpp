// The shipped launcher built with a publisher's key, as a player meets it in a real window against
// the local release server: the release signed with that key is installed and LAUNCH is offered;
// the next release, signed with another key, is refused. The installed client stays, nothing is
// downloaded, and the window says it could not check for updates.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <array>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "player_session.hpp"
#include "support/manifest_signing.hpp"

namespace quillmar::test {
namespace {

using namespace std::chrono_literals;

const std::string signedReleaseDir = E2E_SIGNED_RELEASE_DIR;
const std::string strangerReleaseDir = E2E_STRANGER_RELEASE_DIR;

// "SHA256:" and the unpadded base64 of the SHA-256 of the key's DER form, read from a PEM file.
std::string fingerprintOfPublicKeyFile(const std::string& pemPath) {
    const std::string pem = readFileOrEmpty(pemPath);
    const std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                       &BIO_free);
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PUBKEY(in.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    if (!key) return "(no public key in " + pemPath + ")";
    unsigned char* der = nullptr;
    const int size = i2d_PUBKEY(key.get(), &der);
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(der, static_cast<std::size_t>(size), digest.data());
    OPENSSL_free(der);
    std::string text = base64Of(std::string(reinterpret_cast<const char*>(digest.data()), digest.size()));
    while (text.ends_with('='))
        text.pop_back();
    return "SHA256:" + text;
}

// The "sequence N" line of a release's signature file, as the launcher stores the number.
std::string sequenceOf(const std::string& releaseDir) {
    const std::string sig = readFileOrEmpty(releaseDir + "/version.json.sig");
    const auto at = sig.find("\nsequence ");
    if (at == std::string::npos) return "(no sequence in " + releaseDir + "/version.json.sig)";
    const auto start = at + std::string("\nsequence ").size();
    return sig.substr(start, sig.find('\n', start) - start) + "\n";
}

// The path of each request line ("GET TARGET[ range=VALUE]"), its query left out.
std::vector<std::string> requestedPaths(const std::vector<std::string>& log) {
    std::vector<std::string> paths;
    for (const std::string& line : log) {
        const std::string target = line.substr(0, line.find(' ', 4)).substr(std::min<std::size_t>(4, line.size()));
        paths.push_back(target.substr(0, target.find('?')));
    }
    return paths;
}

class signedRelease : public playerSession {
protected:
    signedRelease() { launcherProgram = E2E_SIGNED_LAUNCHER; }
};

TEST_F(signedRelease, theProgramCarriesThePublishersKey) {
    const programRun version = runProgram({launcherProgram, "--version"});
    EXPECT_EQ(version.status, 0) << version.output;
    EXPECT_NE(version.output.find("\nmanifest key " + fingerprintOfPublicKeyFile(E2E_PUBLISHER_PUBLIC_KEY) + "\n"),
              std::string::npos)
        << version.output;
}

// One start of the launcher against one release, in the same home as the starts before it.
struct playerStart {
    std::string what;
    std::string screenshotName;  // kept beside the build
    std::string releaseDir;
    std::string status;                  // the status line the window ends with, LAUNCH offered
    std::vector<std::string> requested;  // each request's path, in order, its query left out
};

TEST_F(signedRelease, installsTheReleaseSignedWithItsKeyAndRefusesOneSignedWithAnother) {
    const std::vector<playerStart> starts{
        {"first start, the publisher's release",
         "e2e_signed_release_installed.png",
         signedReleaseDir,
         "Quillmar is up to date!",
         {"/v3/assets/latest/11/hotspot", "/v3/binary/latest/11/ga/linux/x64/jre/hotspot/normal/eclipse",
          "/downloads/runtime/OpenJDK11U-jre_x64_linux_quillmar-demo.tar.gz", manifestPath, manifestPath + ".sig",
          "/downloads/cache.zip", "/downloads/client.jar"}},
        {"next start, a later release signed with another key",
         "e2e_stranger_release_refused.png",
         strangerReleaseDir,
         "Could not check for updates. Using installed client.",
         {manifestPath, manifestPath + ".sig"}},
    };
    const nlohmann::json trusted =
        nlohmann::json::parse(readFileOrEmpty(signedReleaseDir + "/version.json"), nullptr, false);
    ASSERT_TRUE(trusted.is_object()) << "no release in " << signedReleaseDir;

    for (const playerStart& start : starts) {
        SCOPED_TRACE(start.what);
        releaseServerRun server = startReleaseServerOn(start.releaseDir);
        ASSERT_NO_FATAL_FAILURE(startLauncher(&server));
        ASSERT_NO_FATAL_FAILURE(waitUntilReady(90s));
        expectStatus(start.status);
        saveScreenshot(start.screenshotName);

        const std::vector<std::string> log = readServerLog(server);
        EXPECT_EQ(requestedPaths(log), start.requested) << joined(log);

        // Whatever the release served, the installation is the trusted release's, and so is the
        // highest sequence accepted.
        EXPECT_EQ(fileSHA256Hex(launcherDir() + "/client.jar"), trusted["client_hash"]);
        EXPECT_EQ(readFileOrEmpty(launcherDir() + "/version.json"),
                  readFileOrEmpty(signedReleaseDir + "/version.json"));
        EXPECT_EQ(readFileOrEmpty(launcherDir() + "/manifest_sequence"), sequenceOf(signedReleaseDir));
        closeLauncher();
    }
}

}  // namespace
}  // namespace quillmar::test
