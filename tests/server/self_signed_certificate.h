#pragma once

#include <string>

namespace kelvor::test {

// Writes a fresh self-signed certificate for 127.0.0.1 (P-256 key, one day) and its key as PEM
// files into folder; false if OpenSSL refused.
bool writeSelfSignedCertificate(const std::string& folder, std::string& certificateFile,
                                std::string& keyFile);

}  // namespace kelvor::test
