// The throw-away certificate authority and the server certificate for 127.0.0.1 and localhost.
#pragma once

#include <string>

namespace sandbox {

struct CertificateFiles {
  std::string caFile;    // PEM certificate of the authority, for clients to trust
  std::string certFile;  // PEM server certificate (leaf)
  std::string keyFile;   // PEM private key of the server certificate (mode 0600)
};

// Makes a fresh CA and a server certificate signed by it in `dir` (ca.pem, server.pem,
// server-key.pem), replacing earlier ones. Throws std::runtime_error on failure.
CertificateFiles makeCertificates(const std::string& dir);

}  // namespace sandbox
