#include "update/manifest.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "app/build_config.hpp"
#include "app/files.hpp"
#include "app/paths.hpp"
#include "app/text.hpp"
#include "net/http.hpp"

namespace quillmar {
namespace {

constexpr std::string_view manifestPath = "/quillmar-hub/releases/main/version.json";

// The record's fields by JSON key.
struct fieldKey {
    std::string_view key;
    std::string versionInfo::* field;
};
constexpr std::array<fieldKey, 8> fieldKeys{{
    {"version", &versionInfo::Version},
    {"timestamp", &versionInfo::Timestamp},
    {"client_hash", &versionInfo::ClientHash},
    {"cache_hash", &versionInfo::CacheHash},
    {"client_url", &versionInfo::ClientURL},
    {"cache_url", &versionInfo::CacheURL},
    {"client_url_fallback", &versionInfo::ClientURLFallback},
    {"cache_url_fallback", &versionInfo::CacheURLFallback},
}};

// The field a member name fills in strict decoding: an exact match first, then one that differs
// only in letter case.
std::string versionInfo::* strictField(std::string_view name) {
    for (const fieldKey& fk : fieldKeys) {
        if (fk.key == name) return fk.field;
    }
    for (const fieldKey& fk : fieldKeys) {
        if (equalsIgnoringCase(fk.key, name)) return fk.field;
    }
    return nullptr;
}

// Reads a document in order, member by member, so that the last of repeated members wins and a
// wrongly typed member of the record stops the decoding.
class strictVersionReader : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit strictVersionReader(versionInfo& out) : out_(out) {}

    bool null() override { return scalar(); }  // leaves the field as it was
    bool boolean(bool) override { return wrongType(); }
    bool number_integer(number_integer_t) override { return wrongType(); }
    bool number_unsigned(number_unsigned_t) override { return wrongType(); }
    bool number_float(number_float_t, const string_t&) override { return wrongType(); }
    bool binary(binary_t&) override { return wrongType(); }
    bool string(string_t& value) override {
        if (depth_ == 0) return false;  // a top-level string is not a record
        if (depth_ == 1 && pending_ != nullptr) out_.*pending_ = value;
        return true;
    }
    bool start_object(std::size_t) override { return nested(); }
    bool start_array(std::size_t) override { return depth_ == 0 ? false : nested(); }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool key(string_t& name) override {
        if (depth_ == 1) pending_ = strictField(name);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // A scalar that is not a string: fine inside an unknown member, an error for a field.
    bool wrongType() { return depth_ > 1 || (depth_ == 1 && pending_ == nullptr); }
    bool scalar() { return depth_ != 0; }
    bool nested() {
        if (depth_ == 1 && pending_ != nullptr) return false;  // an object or array for a field
        ++depth_;
        return true;
    }

    versionInfo& out_;
    int depth_ = 0;                                 // 1 inside the top-level object
    std::string versionInfo::* pending_ = nullptr;  // field of the member being read at depth 1
};

// A published digest is either absent (the asset is not checked) or a SHA-256 in hexadecimal.
// Anything else is a document that was cut or garbled on the way, and trusting it would only
// lead to downloads that can never match, or to deleting a sound installed file.
bool isDigestOrEmpty(std::string_view digest) {
    constexpr size_t sha256HexDigits = 64;
    if (digest.empty()) return true;
    return digest.size() == sha256HexDigits && std::all_of(digest.begin(), digest.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

bool decodeStrict(std::string_view document, versionInfo& out) {
    strictVersionReader reader(out);
    try {
        return nlohmann::json::sax_parse(document.begin(), document.end(), &reader,
                                         nlohmann::json::input_format_t::json, true);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

versionInfo decodeVersion(std::string_view document) {
    versionInfo strict;
    if (decodeStrict(document, strict)) return strict;
    return parseSimpleVersion(document);
}

versionInfo parseSimpleVersion(std::string_view text) {
    std::string cleaned;
    cleaned.reserve(text.size());
    for (char c : text) {
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"' || c == '{' || c == '}') continue;
        cleaned += c;
    }
    versionInfo info;
    size_t start = 0;
    while (start <= cleaned.size()) {
        size_t comma = cleaned.find(',', start);
        if (comma == std::string::npos) comma = cleaned.size();
        std::string_view piece(cleaned.data() + start, comma - start);
        if (size_t colon = piece.find(':'); colon != std::string_view::npos) {
            std::string_view key = piece.substr(0, colon);
            for (const fieldKey& fk : fieldKeys) {
                if (fk.key == key) info.*fk.field = std::string(piece.substr(colon + 1));
            }
        }
        start = comma + 1;
    }
    return info;
}

std::string remoteVersionURL(std::chrono::system_clock::time_point now) {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return "https://" + manifestHost() + std::string(manifestPath) + "?t=" + std::to_string(millis);
}

result<remoteVersion> fetchRemoteVersion() {
    std::string url = remoteVersionURL(std::chrono::system_clock::now());
    auto body = httpGetBytes(url);
    if (!body) return fail(body.error());
    versionInfo info = decodeVersion(*body);
    if (info.ClientURL.empty() && info.ClientHash.empty() && info.Version.empty())
        return fail("remote version.json is empty or invalid");
    if (!isDigestOrEmpty(info.ClientHash)) return fail("remote version.json has a malformed client_hash");
    if (!isDigestOrEmpty(info.CacheHash)) return fail("remote version.json has a malformed cache_hash");
    return remoteVersion{std::move(info), std::move(*body), std::move(url), std::nullopt};
}

versionInfo loadLocalVersion() {
    // Bounded like the fetched document, and only a regular file: a huge file or a named pipe in
    // its place must not stall the run; either counts as no local manifest.
    auto content = readRegularFile(localVersionFile(), static_cast<size_t>(documentSizeLimit));
    return content ? decodeVersion(*content) : versionInfo{};
}

}  // namespace quillmar
