#include "protocol/media_fingerprint.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kelvor::protocol;

const std::string kFingerprint =
    "sha-256 A9:0C:64:E4:CA:35:F6:3E:8A:D8:B8:E6:62:B7:6B:E2:84:34:AF:66:C3:94:64:AA:C0:AD:5E:2E:98:BC:90:77";
const std::string kOtherFingerprint =
    "sha-256 A9:0C:64:E4:CA:35:F6:3E:8A:D8:B8:E6:62:B7:6B:E2:84:34:AF:66:C3:94:64:AA:C0:AD:5E:2E:98:BC:90:78";

// A self-signed certificate whose fingerprint openssl gives as kFingerprint.
constexpr const char* kCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBgjCCASegAwIBAgIUbXrNxlbi3jLGom0YGkovOlMHA58wCgYIKoZIzj0EAwIw
FjEUMBIGA1UEAwwLa2Vsdm9yLXRlc3QwHhcNMjcwMTAzMTcxMTAwWhcNMzYxMjMx
MTcxMTAwWjAWMRQwEgYDVQQDDAtrZWx2b3ItdGVzdDBZMBMGByqGSM49AgEGCCqG
SM49AwEHA0IABOEcgBoXD3TlMi59sfuS7ElThrK0d5Buh4PFddJcsOyPaXT4fHie
WYVv9xHy6KdKTlI4Xm0E2g/TovnmgevC+qajUzBRMB0GA1UdDgQWBBRdroPxVY8A
aMuxXUArXY0eO/Te9TAfBgNVHSMEGDAWgBRdroPxVY8AaMuxXUArXY0eO/Te9TAP
BgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0kAMEYCIQDzYrfFtokwfSnTJDmM
Teo3QdPIDkf3nRL7dJ3HVapwIgIhAL9vtnGdvq+d5AJMjj18CBPuVw7fxGkKy/ha
LPKItb/D
-----END CERTIFICATE-----
)";

std::string description(const std::vector<std::string>& fingerprintLines) {
    std::string sdp = "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n";
    for (const std::string& line : fingerprintLines) {
        sdp += "a=fingerprint:" + line + "\r\n";
    }
    return sdp + "a=setup:actpass\r\n";
}

TEST(MediaFingerprint, DescriptionNamesExactlyOne) {
    std::string lowerCase = kFingerprint;
    for (char& c : lowerCase) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::optional<std::string> none;
    const struct {
        const char* name;
        std::string sdp;
        std::optional<std::string> expected;
    } rows[] = {
        {"one", description({kFingerprint}), kFingerprint},
        {"the same on both media lines", description({kFingerprint, kFingerprint}), kFingerprint},
        {"in lower case, and the name in upper case", description({"SHA-256" + lowerCase.substr(7)}),
         kFingerprint},
        {"lines ended by LF alone", "v=0\na=fingerprint:" + kFingerprint + "\n", kFingerprint},
        {"none", description({}), none},
        {"two distinct ones", description({kFingerprint, kOtherFingerprint}), none},
        {"another hash", description({"sha-1 A9:0C:64:E4:CA:35:F6:3E:8A:D8:B8:E6:62:B7:6B:E2:84:34:AF:66"}),
         none},
        {"a byte short", description({kFingerprint.substr(0, kFingerprint.size() - 3)}), none},
        {"not hex", description({kFingerprint.substr(0, 8) + "G9" + kFingerprint.substr(10)}), none},
        {"a blank for a colon", description({kFingerprint.substr(0, 10) + " " + kFingerprint.substr(11)}),
         none},
        // One good line does not make up for a bad one.
        {"a good one and a malformed one", description({kFingerprint, "sha-256 xx"}), none},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(descriptionFingerprint(row.sdp), row.expected) << row.name;
    }
}

TEST(MediaFingerprint, CertificateFingerprintIsItsSha256) {
    EXPECT_EQ(certificateFingerprint(kCertificate), kFingerprint);
    std::string crlf;
    for (const char c : std::string(kCertificate)) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    EXPECT_EQ(certificateFingerprint(crlf), kFingerprint);
    std::string altered = kCertificate;
    altered[100] = altered[100] == 'A' ? 'B' : 'A';
    EXPECT_NE(certificateFingerprint(altered), kFingerprint);
    for (const std::string& junk :
         {std::string(), std::string("-----BEGIN CERTIFICATE-----\n*\n-----END CERTIFICATE-----"),
          std::string(kCertificate).substr(0, 60), std::string(kMaxCertificatePemBytes + 1, 'A')}) {
        EXPECT_EQ(certificateFingerprint(junk), std::nullopt) << junk.substr(0, 40);
    }
}

TEST(MediaFingerprint, SignatureHoldsOnlyForItsKeySessionRoleAndFingerprint) {
    const DeskKey key = *DeskKey::generate();
    const DeskKey stranger = *DeskKey::generate();
    const std::string signature = signFingerprint(key, "s-1", DescriptionRole::Answer, kFingerprint);
    EXPECT_EQ(fingerprintStatement("s-1", DescriptionRole::Answer, kFingerprint),
              "kelvor-dtls-v1\ns-1\nanswer\n" + kFingerprint);
    std::string flipped = signature;
    flipped[10] = static_cast<char>(flipped[10] ^ 1);
    const struct {
        const char* name;
        std::string publicKey;
        std::string sessionId;
        DescriptionRole role;
        std::string fingerprint;
        std::string signature;
        bool holds;
    } rows[] = {
        {"good", key.publicKey(), "s-1", DescriptionRole::Answer, kFingerprint, signature, true},
        {"another desk's key", stranger.publicKey(), "s-1", DescriptionRole::Answer, kFingerprint, signature,
         false},
        {"no key vouched", "", "s-1", DescriptionRole::Answer, kFingerprint, signature, false},
        {"another session", key.publicKey(), "s-2", DescriptionRole::Answer, kFingerprint, signature, false},
        {"the offer's role", key.publicKey(), "s-1", DescriptionRole::Offer, kFingerprint, signature, false},
        {"another fingerprint", key.publicKey(), "s-1", DescriptionRole::Answer, kOtherFingerprint, signature,
         false},
        {"a bit flipped", key.publicKey(), "s-1", DescriptionRole::Answer, kFingerprint, flipped, false},
        {"no signature", key.publicKey(), "s-1", DescriptionRole::Answer, kFingerprint, "", false},
        {"a signature too long", key.publicKey(), "s-1", DescriptionRole::Answer, kFingerprint,
         signature + "x", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(verifyFingerprint(row.publicKey, row.sessionId, row.role, row.fingerprint, row.signature),
                  row.holds)
            << row.name;
    }
}

}  // namespace
