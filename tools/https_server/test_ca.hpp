// A certificate authority made at test time, and server certificates issued by it.
//
// Index:
//   testCA                   a CA's certificate and key (PEM) and the file holding the certificate
//   testCertificate          a server certificate and its key (PEM)
//   makeTestCA               a fresh CA whose certificate is written to a file in a given directory
//   sharedTestCA             the one CA of this test process (its file lives until the process ends)
//   issueServerCertificate   a certificate for the given host names and IP addresses
//
// Keys are P-256, so making a CA and a certificate takes milliseconds. Tests trust a CA by
// pointing SSL_CERT_FILE at its certFile.
#pragma once

#include <string>
#include <vector>

namespace quillmar::localhttps {

// A certificate authority: its certificate and key in PEM, and a file holding the certificate.
struct testCA {
    std::string certPem;
    std::string keyPem;
    std::string certFile;  // absolute path of a PEM file with certPem alone
};

// A server certificate and its private key, in PEM.
struct testCertificate {
    std::string certPem;
    std::string keyPem;
};

// Makes a CA named `commonName` and writes its certificate to `dir`/ca.pem. Throws on failure.
testCA makeTestCA(const std::string& commonName, const std::string& dir);

// The process-wide test CA, made on first use; its file is removed when the process exits.
const testCA& sharedTestCA();

// A server certificate valid for one day, for `hosts` (IP addresses become IP subject names,
// everything else DNS names), signed by `ca`. Throws on failure.
testCertificate issueServerCertificate(const testCA& ca, const std::vector<std::string>& hosts);

}  // namespace quillmar::localhttps
