/*
 * Builds the TLS context step by step and gives up at the first file that cannot be used, naming
 * it in failure; the half-built context is freed on return.
 */
#include "tls_server_context.h"

namespace kelvor::signal {

std::unique_ptr<boost::asio::ssl::context> makeTlsServerContext(const std::string& certificateFile,
                                                                const std::string& keyFile,
                                                                std::string& failure) {
    using Context = boost::asio::ssl::context;
    auto context = std::make_unique<Context>(Context::tls_server);
    // tls_server negotiates the version with the client, so the older ones have to be switched off
    // one by one.
    context->set_options(Context::default_workarounds | Context::no_sslv2 | Context::no_sslv3 |
                         Context::no_tlsv1 | Context::no_tlsv1_1);
    boost::system::error_code error;
    context->use_certificate_chain_file(certificateFile, error);
    if (error) {
        failure = "cannot use TLS certificate " + certificateFile + ": " + error.message();
        return nullptr;
    }
    // Loaded after the certificate, because OpenSSL checks a key against the certificate already
    // present: a pair that does not match fails here.
    context->use_private_key_file(keyFile, Context::pem, error);
    if (error) {
        failure = "cannot use TLS key " + keyFile + ": " + error.message();
        return nullptr;
    }
    return context;
}

}  // namespace kelvor::signal
