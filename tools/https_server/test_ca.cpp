/*
 * Builds a self-signed P-256 certificate authority and server certificates signed by it, using
 * OpenSSL. Keys and certificates pass between calls as PEM strings: issueServerCertificate parses
 * the CA back from PEM, makes a fresh key, names each host in subjectAltName and signs with the CA
 * key. Failed checked calls become std::runtime_error through check. sharedTestCA makes one CA per
 * process in a temporary directory, which goes away when static objects are destroyed.
 */
#include "https_server/test_ca.hpp"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace quillmar::localhttps {
namespace {

using keyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using certPtr = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

keyPtr newKey() {
    keyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    check(key != nullptr, "EC key generation");
    return key;
}

std::string keyToPem(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    char* data = nullptr;
    // BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied into the string
    // before the BIO is freed on return.
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

std::string certToPem(X509* cert) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    check(PEM_write_bio_X509(bio.get(), cert) == 1, "certificate PEM");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

keyPtr keyFromPem(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    keyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    check(key != nullptr, "reading key PEM");
    return key;
}

certPtr certFromPem(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    certPtr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
    check(cert != nullptr, "reading certificate PEM");
    return cert;
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The issuer certificate is where authorityKeyIdentifier's keyid comes from. For the
    // self-signed CA, the certificate is passed as its own issuer.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "certificate extension");
    // X509_add_ext keeps its own copy, so the extension is freed here. An index of -1 appends it
    // after the existing ones.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `subjectKey` named `commonName`, valid from an hour ago for a day.
certPtr newCertificate(EVP_PKEY* subjectKey, const std::string& commonName) {
    static std::atomic<long> serial{1};
    certPtr cert(X509_new(), X509_free);
    check(cert != nullptr, "X509_new");
    X509_set_version(cert.get(), 2);
    // Serials add a per-process counter to the process id times 1000. For example, pid 4242's
    // third certificate gets 4242003. Serials from different processes stay distinct while each
    // process makes at most a thousand.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++ + static_cast<long>(::getpid()) * 1000);
    // Backdating by an hour keeps the certificate valid for a checker whose clock runs slightly
    // behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), subjectKey);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    return cert;
}

bool isIPAddress(const std::string& host) {
    unsigned char buf[16];
    // The 16-byte buffer fits an IPv6 address as well as an IPv4 one. Anything that parses as
    // neither counts as a DNS name.
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Removes the shared CA's directory when the test process ends.
struct sharedCAHolder {
    std::string dir;
    testCA ca;
    sharedCAHolder() {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
        // string literal.
        char templ[] = "/tmp/quillmar-test-ca-XXXXXX";
        check(::mkdtemp(templ) != nullptr, "mkdtemp");
        dir = templ;
        ca = makeTestCA("Quillmar Test CA", dir);
    }
    // Only ca.pem is unlinked before rmdir, because makeTestCA writes nothing else into the
    // directory.
    ~sharedCAHolder() {
        ::unlink(ca.certFile.c_str());
        ::rmdir(dir.c_str());
    }
};

}  // namespace

testCA makeTestCA(const std::string& commonName, const std::string& dir) {
    keyPtr key = newKey();
    certPtr cert = newCertificate(key.get(), commonName);
    // The issuer name equals the subject name, and the signature below uses the CA's own key, so
    // the certificate is self-signed.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing the CA");

    testCA ca;
    ca.certPem = certToPem(cert.get());
    ca.keyPem = keyToPem(key.get());
    ca.certFile = dir + "/ca.pem";
    std::ofstream(ca.certFile, std::ios::binary | std::ios::trunc) << ca.certPem;
    return ca;
}

const testCA& sharedTestCA() {
    // A function-local static is built once on the first call, even when first calls happen at the
    // same time. It is destroyed at normal process exit, which removes the CA file.
    static sharedCAHolder holder;
    return holder.ca;
}

testCertificate issueServerCertificate(const testCA& ca, const std::vector<std::string>& hosts) {
    keyPtr caKey = keyFromPem(ca.keyPem);
    certPtr caCert = certFromPem(ca.certPem);
    keyPtr key = newKey();
    certPtr cert = newCertificate(key.get(), hosts.empty() ? "server" : hosts.front());
    X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));
    std::string altNames;
    for (const std::string& host : hosts) {
        if (!altNames.empty()) altNames += ",";
        altNames += (isIPAddress(host) ? "IP:" : "DNS:") + host;
    }
    addExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), caCert.get(), NID_subject_key_identifier, "hash");
    addExtension(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid:always");
    if (!altNames.empty()) addExtension(cert.get(), caCert.get(), NID_subject_alt_name, altNames);
    check(X509_sign(cert.get(), caKey.get(), EVP_sha256()) > 0, "signing the server certificate");
    return testCertificate{certToPem(cert.get()), keyToPem(key.get())};
}

}  // namespace quillmar::localhttps
