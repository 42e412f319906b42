// A throwaway TLS identity for servers that tests start on the loopback
// address: a fresh P-256 key and a self-signed certificate for 127.0.0.1 and
// localhost, valid for a day. Clients trust it by taking the certificate
// itself as their only root.
#ifndef CORVANE_TESTS_FAKENODE_CERT_H_
#define CORVANE_TESTS_FAKENODE_CERT_H_

#include <string>

#include "lib/errors/errors.h"

namespace corvane::tests::fakenode {

struct Certificate {
  std::string cert_pem;
  std::string key_pem;
};

lib::errors::Result<Certificate> MakeLoopbackCertificate();

}  // namespace corvane::tests::fakenode

#endif  // CORVANE_TESTS_FAKENODE_CERT_H_
