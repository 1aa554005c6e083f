#include "certificates.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace sandbox {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free_all(p); }
};
struct BnFree {
  void operator()(BIGNUM* p) const { BN_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

// The message is copied into the exception, so callers may pass the c_str() of a temporary, which
// lives until the throw has happened.
[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string("certificate: ") + what);
}

// P-256 keys: generated in about a millisecond, so the service starts at once.
Pkey makeKey() {
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr));
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx.get(), NID_X9_62_prime256v1) <= 0) {
    fail("key setup");
  }
  EVP_PKEY* raw = nullptr;
  // On success raw is the only reference to the new key, and the returned Pkey takes it over.
  if (EVP_PKEY_keygen(ctx.get(), &raw) <= 0) fail("key generation");
  return Pkey(raw);
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  // The context names issuer and subject so values such as "hash" and "keyid:always" can be
  // computed from their keys; ext is freed here whether or not adding succeeded, and failure of
  // either step throws.
  X509V3_CTX v3{};
  X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
  if (ext == nullptr) fail("extension");
  const int ok = X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  if (ok != 1) fail("extension");
}

Cert makeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool isCA) {
  Cert cert(X509_new());
  if (!cert) fail("allocation");
  // The version field is zero-based: 2 means X.509 v3, the version that carries extensions.
  X509_set_version(cert.get(), 2);
  std::unique_ptr<BIGNUM, BnFree> serial(BN_new());
  // 120 random bits stay within the 20-octet limit on serial numbers, and BN_rand gives a
  // non-negative value.
  if (!serial || BN_rand(serial.get(), 120, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
      BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) == nullptr) {
    fail("serial");
  }
  // Valid from an hour ago (clock skew) for 30 days: browsers refuse very long lifetimes.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Quillory sandbox"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // With no issuer the certificate signs itself: its issuer name is its own subject, and the
  // extension context uses it as issuer too.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (isCA) {
    // pathlen:0 lets this CA sign end-entity certificates only, not further CAs.
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    // Clients match the host against subjectAltName, so both the IP and the name are listed here.
    addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    // keyid:always copies the issuer's subject key identifier, which the CA branch above adds; an
    // issuer without one makes this step fail.
    addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  // X509_sign returns the signature length, 0 on error; it signs with issuerKey, which is key
  // itself for the self-signed CA.
  if (X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) fail("signing");
  return cert;
}

std::unique_ptr<BIO, BioFree> openForWrite(const std::string& path, mode_t mode) {
  // Created with its final mode, so the key is never readable by others, not even briefly.
  ::unlink(path.c_str());
  // O_CREAT applies mode only to a file it creates, which is why any old file is unlinked first;
  // the process umask can still narrow the mode.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) fail(("cannot write " + path).c_str());
  // BIO_CLOSE makes freeing the BIO close fd; when no BIO could be made, fd is closed here before
  // throwing.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_fd(fd, BIO_CLOSE));
  if (!bio) {
    ::close(fd);
    fail("BIO");
  }
  return bio;
}

void writeCert(const std::string& path, X509* cert) {
  auto bio = openForWrite(path, 0644);
  if (PEM_write_bio_X509(bio.get(), cert) != 1) fail(("cannot write " + path).c_str());
}

}  // namespace

CertificateFiles makeCertificates(const std::string& dir) {
  CertificateFiles files{dir + "/ca.pem", dir + "/server.pem", dir + "/server-key.pem"};
  Pkey caKey = makeKey();
  Cert ca = makeCert(caKey.get(), "Quillory sandbox throw-away CA", nullptr, caKey.get(), true);
  Pkey serverKey = makeKey();
  Cert server = makeCert(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), false);

  writeCert(files.caFile, ca.get());
  writeCert(files.certFile, server.get());
  auto keyBio = openForWrite(files.keyFile, 0600);
  // The key is written unencrypted (no cipher, no passphrase), so the 0600 mode is its only
  // protection; a failure here leaves the two certificate files already written.
  if (PEM_write_bio_PrivateKey(keyBio.get(), serverKey.get(), nullptr, nullptr, 0, nullptr,
                               nullptr) != 1) {
    fail("cannot write the server key");
  }
  // The CA's key is dropped here: nothing can be signed with it after start.
  return files;
}

}  // namespace sandbox
