#include "self_signed_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace kelvor::test {

namespace {

template <class Type, void (*Free)(Type*)>
using Owned = std::unique_ptr<Type, decltype([](Type* object) { Free(object); })>;

// False if the file can't be opened or the writer returns anything but 1.
bool writePem(const std::string& path, const std::function<int(BIO*)>& write) {
    Owned<BIO, BIO_free_all> file(BIO_new_file(path.c_str(), "w"));
    return file && write(file.get()) == 1;
}

}  // namespace

bool writeSelfSignedCertificate(const std::string& folder, std::string& certificateFile,
                                std::string& keyFile) {
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    Owned<X509, X509_free> certificate(X509_new());
    if (!key || !certificate) {
        return false;
    }
    // X.509 counts versions from zero: 2 means version 3, which extensions need.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    // Starts a minute ago, so a clock slightly behind still finds it valid.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    Owned<X509_EXTENSION, X509_EXTENSION_free> alternativeName(
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1"));
    // X509_sign returns the signature's size, so failure is 0 and not a value other than 1.
    if (!alternativeName || X509_add_ext(certificate.get(), alternativeName.get(), -1) != 1 ||
        X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) {
        return false;
    }
    certificateFile = (std::filesystem::path(folder) / "certificate.pem").string();
    keyFile = (std::filesystem::path(folder) / "key.pem").string();
    return writePem(certificateFile,
                    [&](BIO* file) { return PEM_write_bio_X509(file, certificate.get()); }) &&
           writePem(keyFile, [&](BIO* file) {
               // Without a cipher the key is written unencrypted and loads without a passphrase.
               return PEM_write_bio_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
           });
}

}  // namespace kelvor::test
