// The publisher's signature of version.json through whole update runs against the HTTPS test
// server: a build without keys asks for nothing more, a good signature is accepted and its
// sequence kept, and every kind of bad, missing or replayed signature leaves the installed client
// in use with nothing downloaded. Keys are made here with OpenSSL and built in through the test
// override; the signed message is put together here on its own, byte by byte.
#include "update/manifest_signature.hpp"

#include <filesystem>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "app/build_config.hpp"
#include "app/paths.hpp"
#include "release_fixture.hpp"
#include "support/manifest_signing.hpp"
#include "support/test_host.hpp"
#include "update/update_run.hpp"
#include "update/verified_download.hpp"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using test::manifestJSON;
using test::manifestPath;
using test::readFile;
using test::sharedRelease;
using test::writeFile;

using report = std::pair<std::string, int>;

const std::string signaturePath = std::string(manifestPath) + ".sig";

using test::base64Of;
using test::signatureFile;
using test::signingKey;
const auto makeKey = test::makeSigningKey;
const auto message = test::signedMessage;
const auto sign = test::signWith;

const signingKey& keyA() {
    static const signingKey key = makeKey();
    return key;
}
const signingKey& keyB() {
    static const signingKey key = makeKey();
    return key;
}

const std::string nextClient = "release 2 client";

class signedRelease : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& rel = sharedRelease();
        server.serveBytes("/downloads/client.jar", rel.client);
        server.serveFile("/downloads/cache.zip", rel.cacheZipPath);
        manifest = manifestJSON(rel.clientDigest, rel.cacheDigest);
        nextManifest = manifestJSON(test::sha256Hex(nextClient), rel.cacheDigest);
        publish(manifest, signatureFile(keyA(), 5, manifest));
    }

    // Serves a manifest and, unless it is nullopt, its signature file.
    void publish(const std::string& document, const std::optional<std::string>& signature) {
        server.serveBytes(manifestPath, document);
        server.clearFault(signaturePath);
        if (signature)
            server.serveBytes(signaturePath, *signature);
        else
            server.remove(signaturePath);
    }
    // The next release: a new client, which a trusted manifest would have the run download.
    void publishNext(const std::optional<std::string>& signature) {
        server.serveBytes("/downloads/client.jar", nextClient);
        publish(nextManifest, signature);
    }

    result<> run() {
        reports.clear();
        server.clearRequests();
        return runUpdates([this](const std::string& text, int percent) { reports.emplace_back(text, percent); });
    }
    size_t downloads() const {
        return server.requestsFor("/downloads/client.jar").size() + server.requestsFor("/downloads/cache.zip").size();
    }
    std::string acceptedSequence() const { return test::readFileOrEmpty(manifestSequenceFile()); }

    scopedTestOverride<pauseFunction> instantRetries{retryPauseOverride, [](std::chrono::seconds) {}};
    scopedTestOverride<std::vector<std::string>> keys{launcherManifestKeysOverride,
                                                      std::vector<std::string>{keyA().publicBase64}};
    test::httpsServer server;
    test::launcherHome home{server};
    std::string manifest, nextManifest;
    std::vector<report> reports;
};

TEST_F(signedRelease, buildWithoutKeysAsksForNoSignature) {
    const scopedTestOverride<std::vector<std::string>> none(launcherManifestKeysOverride, std::vector<std::string>{});
    server.remove(signaturePath);
    ASSERT_TRUE(run()) << reports.back().first;
    EXPECT_EQ(reports.back(), (report{"Quillmar is up to date!", 100}));
    EXPECT_EQ(server.requestsFor(signaturePath).size(), 0u);
    EXPECT_EQ(server.requests().size(), 3u) << "the manifest, the cache and the client, as ever";
    EXPECT_FALSE(fs::exists(manifestSequenceFile()));
}

TEST_F(signedRelease, goodSignatureIsAskedForWithTheManifestsQueryAndItsSequenceKept) {
    test::scopedUmask mask(022);
    ASSERT_TRUE(run()) << reports.back().first;
    EXPECT_EQ(reports.back(), (report{"Quillmar is up to date!", 100}));
    EXPECT_EQ(readFile(clientJarPath()), sharedRelease().client);
    EXPECT_EQ(readFile(localVersionFile()), manifest);

    const auto manifests = server.requestsFor(manifestPath);
    const auto signatures = server.requestsFor(signaturePath);
    ASSERT_EQ(manifests.size(), 1u);
    ASSERT_EQ(signatures.size(), 1u);
    const std::string query = manifests[0].target.substr(manifests[0].target.find('?'));
    EXPECT_TRUE(query.starts_with("?t=")) << query;
    EXPECT_EQ(signatures[0].target, signaturePath + query);
    EXPECT_EQ(acceptedSequence(), "5\n");
    EXPECT_EQ(test::fileMode(manifestSequenceFile()), 0644u);

    // The same release, the same sequence and bytes: fetched again and accepted, nothing to do.
    ASSERT_TRUE(run()) << reports.back().first;
    EXPECT_EQ(reports.back(), (report{"Quillmar is up to date!", 100}));
    EXPECT_EQ(downloads(), 0u);
    EXPECT_EQ(acceptedSequence(), "5\n");
}

// Each row publishes the next release with a signature that must not be trusted, over a home that
// accepted release 1 at sequence 5. The run goes offline: the installed client stays in use,
// nothing is downloaded, and neither the stored manifest nor the sequence moves. Without a client
// the run fails with the cause.
TEST_F(signedRelease, untrustedSignaturesLeaveTheInstalledClientInUse) {
    struct refusal {
        const char* name;
        std::function<void()> publishIt;
        std::string cause;
    };
    const auto signedNext = [this](const signingKey& key, std::uint64_t sequence) {
        return signatureFile(key, sequence, nextManifest);
    };
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string good = signedNext(keyA(), 6);
    const std::string badSignature = "signature matches no built-in key";
    const refusal rows[] = {
        {"no signature file", [&] { publishNext(std::nullopt); }, "(HTTP 404 for https://"},
        {"signature file answered with 500",
         [&] {
             publishNext(good);
             server.setFault(signaturePath, {.status = 500});
         },
         "(HTTP 500 for https://"},
        {"signature file cut off mid-transfer",
         [&] {
             publishNext(good);
             server.setFault(signaturePath, {.omitContentLength = true, .withoutCloseNotify = true});
         },
         "unexpected EOF"},
        {"signed by another key", [&] { publishNext(signedNext(keyB(), 6)); }, badSignature},
        {"signature over other bytes", [&] { publishNext(signatureFile(keyA(), 6, nextManifest + " ")); },
         badSignature},
        {"signature of the old manifest", [&] { publishNext(signatureFile(keyA(), 6, manifest)); }, badSignature},
        {"sequence changed after signing", [&] { publishNext(replaced(good, "sequence 6", "sequence 7")); },
         badSignature},
        {"one signature byte changed",
         [&] {
             std::string bytes = sign(keyA(), message(6, nextManifest));
             bytes[10] = static_cast<char>(bytes[10] ^ 1);
             publishNext("quillmar-manifest-signature 1\nsequence 6\nsignature " + base64Of(bytes) + "\n");
         },
         badSignature},
        {"lower sequence than accepted", [&] { publishNext(signedNext(keyA(), 4)); },
         "sequence 4 is lower than 5, the highest accepted so far"},
        {"truncated: last line missing", [&] { publishNext(good.substr(0, good.find("signature "))); },
         "malformed signature file: it is not three lines"},
        {"truncated: cut inside the signature", [&] { publishNext(good.substr(0, good.size() - 9) + "\n"); },
         "malformed signature file: the third line"},
        {"no line feed at the end", [&] { publishNext(good.substr(0, good.size() - 1)); },
         "malformed signature file: it is not three lines"},
        {"oversized", [&] { publishNext(good + std::string(5000, '\n')); }, "response body larger than 4 KiB"},
        {"an extra line", [&] { publishNext(good + "comment\n"); }, "malformed signature file: it is not three lines"},
        {"lines ending in CR LF", [&] { publishNext(replaced(replaced(good, "1\n", "1\r\n"), "6\n", "6\r\n")); },
         "malformed signature file: the first line"},
        {"another format", [&] { publishNext(replaced(good, "signature 1", "signature 2")); },
         "malformed signature file: the first line"},
        {"sequence not a number", [&] { publishNext(replaced(good, "sequence 6", "sequence 0x6")); },
         "malformed signature file: the second line"},
        {"sequence past 2^64", [&] { publishNext(replaced(good, "sequence 6", "sequence 18446744073709551616")); },
         "malformed signature file: the second line"},
        {"garbled base64", [&] { publishNext(replaced(good, "\nsignature ", "\nsignature !")); },
         "malformed signature file: the third line"},
        {"signature too short",
         [&] {
             const std::string cut = sign(keyA(), message(6, nextManifest)).substr(0, 63);
             publishNext("quillmar-manifest-signature 1\nsequence 6\nsignature " + base64Of(cut) + "\n");
         },
         "malformed signature file: the third line"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::tempDir rowHome;
        test::scopedEnv homeEnv("HOME", rowHome.path);
        server.serveBytes("/downloads/client.jar", sharedRelease().client);
        publish(manifest, signatureFile(keyA(), 5, manifest));
        ASSERT_TRUE(run()) << reports.back().first;
        ASSERT_EQ(acceptedSequence(), "5\n");

        row.publishIt();
        ASSERT_TRUE(run()) << reports.back().first;
        EXPECT_EQ(reports.back(), (report{"Could not check for updates. Using installed client.", 100}));
        EXPECT_EQ(downloads(), 0u);
        EXPECT_EQ(readFile(clientJarPath()), sharedRelease().client);
        EXPECT_EQ(readFile(localVersionFile()), manifest);
        EXPECT_EQ(acceptedSequence(), "5\n");

        fs::remove(clientJarPath());
        auto missing = run();
        ASSERT_FALSE(missing);
        const std::string prefix =
            "could not fetch updates and client.jar is missing: remote version.json is not signed by the publisher (";
        EXPECT_TRUE(missing.error().message.starts_with(prefix)) << missing.error().message;
        EXPECT_TRUE(missing.error().message.ends_with(")")) << missing.error().message;
        EXPECT_NE(missing.error().message.find(row.cause), std::string::npos) << missing.error().message;
        EXPECT_EQ(downloads(), 0u);
    }
}

// The floor rises only with a run that ends ready: a newer release whose client cannot be had
// leaves it where it was, so the release before it is still accepted; once the newer one is in
// place, the older one is a replay.
TEST_F(signedRelease, sequenceRisesOnlyWithARunThatEndsReady) {
    ASSERT_TRUE(run()) << reports.back().first;
    ASSERT_EQ(acceptedSequence(), "5\n");

    publishNext(signatureFile(keyA(), 9, nextManifest));
    server.setFault("/downloads/client.jar", {.status = 500});
    ASSERT_FALSE(run());
    EXPECT_EQ(acceptedSequence(), "5\n");

    server.clearFault("/downloads/client.jar");
    server.serveBytes("/downloads/client.jar", sharedRelease().client);
    publish(manifest, signatureFile(keyA(), 5, manifest));
    ASSERT_TRUE(run()) << reports.back().first;
    EXPECT_EQ(reports.back(), (report{"Quillmar is up to date!", 100}));
    EXPECT_EQ(readFile(clientJarPath()), sharedRelease().client);

    publishNext(signatureFile(keyA(), 9, nextManifest));
    ASSERT_TRUE(run()) << reports.back().first;
    EXPECT_EQ(reports.back(), (report{"Quillmar is up to date!", 100}));
    EXPECT_EQ(readFile(clientJarPath()), nextClient);
    EXPECT_EQ(acceptedSequence(), "9\n");

    server.serveBytes("/downloads/client.jar", sharedRelease().client);
    publish(manifest, signatureFile(keyA(), 5, manifest));
    ASSERT_TRUE(run()) << reports.back().first;
    EXPECT_EQ(reports.back(), (report{"Could not check for updates. Using installed client.", 100}));
    EXPECT_EQ(readFile(clientJarPath()), nextClient);
    EXPECT_EQ(downloads(), 0u);
    EXPECT_EQ(acceptedSequence(), "9\n");
}

// During a rotation the build carries the old key and the new one: a release signed with either
// is accepted, one signed with neither is not.
TEST_F(signedRelease, eitherOfTwoBuiltInKeysIsAccepted) {
    const signingKey keyC = makeKey();
    const scopedTestOverride<std::vector<std::string>> two(
        launcherManifestKeysOverride, std::vector<std::string>{keyA().publicBase64, keyB().publicBase64});
    struct signer {
        const char* name;
        const signingKey& key;
        bool accepted;
    };
    const signer rows[] = {{"the first key", keyA(), true}, {"the second key", keyB(), true}, {"neither", keyC, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::tempDir rowHome;
        test::scopedEnv homeEnv("HOME", rowHome.path);
        writeFile(clientJarPath(), "installed client");
        publish(manifest, signatureFile(row.key, 5, manifest));
        ASSERT_TRUE(run()) << reports.back().first;
        if (row.accepted) {
            EXPECT_EQ(reports.back(), (report{"Quillmar is up to date!", 100}));
            EXPECT_EQ(readFile(clientJarPath()), sharedRelease().client);
            EXPECT_EQ(acceptedSequence(), "5\n");
        } else {
            EXPECT_EQ(reports.back(), (report{"Could not check for updates. Using installed client.", 100}));
            EXPECT_EQ(readFile(clientJarPath()), "installed client");
            EXPECT_EQ(downloads(), 0u);
            EXPECT_FALSE(fs::exists(manifestSequenceFile()));
        }
    }
}

// A stored sequence that cannot be read sets no floor (and is replaced by the next accepted one);
// a built-in key that is not an Ed25519 key verifies nothing.
TEST_F(signedRelease, damagedSequenceFileSetsNoFloorAndAForeignKeyVerifiesNothing) {
    writeFile(manifestSequenceFile(), "seven\n");
    ASSERT_TRUE(run()) << reports.back().first;
    EXPECT_EQ(reports.back(), (report{"Quillmar is up to date!", 100}));
    EXPECT_EQ(acceptedSequence(), "5\n");

    test::tempDir otherHome;
    test::scopedEnv homeEnv("HOME", otherHome.path);
    const scopedTestOverride<std::vector<std::string>> garbage(launcherManifestKeysOverride,
                                                               std::vector<std::string>{"bm90IGEga2V5"});
    auto outcome = run();
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().message.find("(signature matches no built-in key)"), std::string::npos)
        << outcome.error().message;
}

}  // namespace
}  // namespace quillmar
