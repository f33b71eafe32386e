#pragma once

#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <string>

namespace kelvor::signal {

// The context for wss (TLS 1.2 and later) with the server's certificate chain and key, both PEM
// files; null, with the reason in failure, when either cannot be used.
std::unique_ptr<boost::asio::ssl::context> makeTlsServerContext(const std::string& certificateFile,
                                                                const std::string& keyFile,
                                                                std::string& failure);

}  // namespace kelvor::signal
