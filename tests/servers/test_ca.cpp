#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

#include "http_server.h"

namespace zvxtest {
namespace {
// Writes the certificate into a memory BIO and copies its buffer into a string; the copy has to
// happen before BIO_free releases the memory that data points into.
std::string PemOf(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(n));
  BIO_free(bio);
  return pem;
}

std::string PemOf(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // The key is written unencrypted: no cipher and no passphrase callback.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(n));
  BIO_free(bio);
  return pem;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer is given so that extensions derived from it, such as the authority key identifier,
  // can read it; for the CA the certificate is its own issuer.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (extension == nullptr) throw std::runtime_error("certificate extension failed");
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

X509* NewCertificate(EVP_PKEY* key, const char* commonName, long serial) {
  X509* cert = X509_new();
  // Version value 2 means X.509 v3, which extensions need.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Validity starts an hour in the past, so a verifier whose clock is slightly behind still
  // accepts it, and ends seven days ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  return cert;
}
}  // namespace

TestCa::TestCa() {
  EVP_PKEY* caKey = EVP_EC_gen("P-256");
  EVP_PKEY* serverKey = EVP_EC_gen("P-256");
  if (caKey == nullptr || serverKey == nullptr) throw std::runtime_error("key generation failed");
  X509* ca = NewCertificate(caKey, "zvx test CA", 1);
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  AddExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  // The subject key identifier must exist before the server's "keyid:always" authority key
  // identifier is built, because that option fails when the issuer has none.
  AddExtension(ca, ca, NID_subject_key_identifier, "hash");
  X509_sign(ca, caKey, EVP_sha256());

  X509* server = NewCertificate(serverKey, "127.0.0.1", 2);
  X509_set_issuer_name(server, X509_get_subject_name(ca));
  AddExtension(server, ca, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(server, ca, NID_key_usage, "critical,digitalSignature");
  AddExtension(server, ca, NID_ext_key_usage, "serverAuth");
  AddExtension(server, ca, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  AddExtension(server, ca, NID_authority_key_identifier, "keyid:always");
  // Signed with the CA key rather than the server key, so the server certificate verifies against
  // caPem_.
  X509_sign(server, caKey, EVP_sha256());

  caPem_ = PemOf(ca);
  certPem_ = PemOf(server);
  keyPem_ = PemOf(serverKey);
  X509_free(ca);
  X509_free(server);
  EVP_PKEY_free(caKey);
  EVP_PKEY_free(serverKey);
}

const TestCa& TestCa::Get() {
  // A function-local static is built once, on the first call, and C++11 makes that initialization
  // thread-safe.
  static const TestCa ca;
  return ca;
}
}  // namespace zvxtest
