// The one set of root certificates that every TLS connection of the program
// trusts: node discovery, login, uploads and the admin connection alike.
//
// It is read the way the machine's other programs read it: the certificate
// file that SSL_CERT_FILE names, else the system's bundle (the first of the
// usual places that exists); then every file in the folders that SSL_CERT_DIR
// lists (separated by ":"), when it is set.
#ifndef CORVANE_LIB_HTTPX_TRUST_STORE_H_
#define CORVANE_LIB_HTTPX_TRUST_STORE_H_

#include <string>

namespace corvane::lib::httpx {

// The trusted certificates as PEM text: each certificate block of the
// sources above once, in the order found. Empty when none was found (the
// libraries then fall back to their own defaults). Read once per process.
const std::string& TrustedRootsPEM();

namespace internal {
// Reads the store anew from the environment and the file system.
std::string LoadTrustedRootsPEM();
}  // namespace internal

}  // namespace corvane::lib::httpx

#endif  // CORVANE_LIB_HTTPX_TRUST_STORE_H_
