#include "protocol/base64.h"
#include "protocol/desk_proof.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace kelvor::protocol;

TEST(Base64, EncodesAndReadsBackEveryTailLength) {
    const struct {
        std::string bytes;
        std::string text;
    } rows[] = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(toBase64(row.bytes), row.text);
        EXPECT_EQ(fromBase64(row.text), row.bytes) << row.text;
    }
}

TEST(Base64, RefusesEverySecondSpelling) {
    for (const char* text :
         {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "====", "Zm9v\n", "Zm-v", "Zm_v", "Z m9v"}) {
        EXPECT_EQ(fromBase64(text), std::nullopt) << text;
    }
}

TEST(DeskProof, ASignatureProvesOnlyItsOwnIdNonceAndServer) {
    const std::optional<DeskKey> key = DeskKey::generate();
    ASSERT_TRUE(key);
    const std::optional<DeskKey> other = DeskKey::generate();
    ASSERT_TRUE(other);
    const std::string nonce = randomNonce();
    ASSERT_EQ(nonce.size(), kNonceBytes);
    EXPECT_NE(randomNonce(), nonce);

    const DeskId desk("824 631 908");
    const DialledServer server{"signal.example.com", 443};
    const std::string signature = key->sign(proofMessage(server, desk, nonce));
    ASSERT_EQ(signature.size(), kSignatureBytes);
    ASSERT_EQ(key->publicKey().size(), kPublicKeyBytes);

    EXPECT_TRUE(
        verifySignature(key->publicKey(), proofMessage(server, DeskId("824631908"), nonce), signature));
    EXPECT_FALSE(
        verifySignature(key->publicKey(), proofMessage(server, DeskId("824631909"), nonce), signature));
    EXPECT_FALSE(verifySignature(key->publicKey(), proofMessage(server, desk, randomNonce()), signature));
    // Passed on to another server, it proves nothing there.
    EXPECT_FALSE(
        verifySignature(key->publicKey(), proofMessage({"relay.example.com", 443}, desk, nonce), signature));
    EXPECT_FALSE(verifySignature(key->publicKey(), proofMessage({"signal.example.com", 4001}, desk, nonce),
                                 signature));
    EXPECT_FALSE(verifySignature(other->publicKey(), proofMessage(server, desk, nonce), signature));
    std::string flipped = signature;
    flipped[10] = static_cast<char>(flipped[10] ^ 1);
    EXPECT_FALSE(verifySignature(key->publicKey(), proofMessage(server, desk, nonce), flipped));
    EXPECT_FALSE(verifySignature(key->publicKey().substr(1), proofMessage(server, desk, nonce), signature));
    EXPECT_FALSE(verifySignature(key->publicKey(), proofMessage(server, desk, nonce), signature + "x"));
    EXPECT_FALSE(
        verifySignature(std::string(kPublicKeyBytes, '\0'), proofMessage(server, desk, nonce), signature));
}

// The neutral point as a key, with R the neutral point and S zero, satisfies the plain verification
// equation for every message: whoever bound such a key would share the Desk ID with everybody.
TEST(DeskProof, AKeyThatWouldSignEveryMessageIsRefused) {
    std::string neutral(kPublicKeyBytes, '\0');
    neutral[0] = 1;
    const std::string signature = neutral + std::string(kSignatureBytes - neutral.size(), '\0');
    for (const char* message : {"", "m", "kelvor"}) {
        EXPECT_FALSE(verifySignature(neutral, message, signature)) << message;
    }
}

TEST(DeskProof, TheServerTheIdAndTheNonceCannotTradeBytes) {
    const DialledServer server{"h", 4001};
    EXPECT_NE(proofMessage(server, DeskId("12"), "3" + std::string(31, 'n')),
              proofMessage(server, DeskId("123"), std::string(31, 'n')));
    EXPECT_NE(proofMessage({"h1", 4001}, DeskId("1"), "n"), proofMessage({"h", 14001}, DeskId("1"), "n"));
    EXPECT_NE(proofMessage({"h", 4001}, DeskId("1"), "n"), proofMessage({"h", 400}, DeskId("11"), "n"));
    EXPECT_EQ(kProofContext, "kelvor-desk-registration-v2");
    EXPECT_EQ(proofMessage({"Host.example", 443}, DeskId("1 2"), "n"),
              std::string(kProofContext) + '\0' + "Host.example" + '\0' + "443" + '\0' + "12" + '\0' + "n");
}

TEST(DeskProof, APrivateKeyReadBackIsTheSameKey) {
    const std::optional<DeskKey> key = DeskKey::generate();
    ASSERT_TRUE(key);
    const std::string seed = key->privateKey();
    ASSERT_EQ(seed.size(), kPrivateKeyBytes);
    const std::optional<DeskKey> restored = DeskKey::fromPrivateKey(seed);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->publicKey(), key->publicKey());
    EXPECT_TRUE(verifySignature(key->publicKey(), "m", restored->sign("m")));
    EXPECT_FALSE(DeskKey::fromPrivateKey(seed.substr(1)));
    EXPECT_FALSE(DeskKey::fromPrivateKey(seed + "x"));
}

// Written by the openssl command line tool, with its seed and public key beside it.
constexpr const char* kThirdPartyPem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEIKntm8Bx0y1prLQXLpVHhWpa78bzBVKfRji2j00ToJ5G\n"
    "-----END PRIVATE KEY-----\n";
constexpr const char* kThirdPartySeed = "qe2bwHHTLWmstBculUeFalrvxvMFUp9GOLaPTROgnkY=";
constexpr const char* kThirdPartyPublicKey = "9c/wVszaVwhQAPkdg4p/KA1HeRZod+WRNj2QcuNpkJs=";

TEST(DeskProof, KeysTravelAsStandardPkcs8Pem) {
    const std::optional<DeskKey> read = DeskKey::fromPem(kThirdPartyPem);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->privateKey(), fromBase64(kThirdPartySeed));
    EXPECT_EQ(read->publicKey(), fromBase64(kThirdPartyPublicKey));
    EXPECT_EQ(read->toPem(), kThirdPartyPem);

    const std::optional<DeskKey> made = DeskKey::generate();
    ASSERT_TRUE(made);
    const std::optional<DeskKey> back = DeskKey::fromPem(made->toPem());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->privateKey(), made->privateKey());

    // The same file after a trip through an editor that ends lines in CRLF, or drops the last one.
    for (const char* pem : {"-----BEGIN PRIVATE KEY-----\r\n"
                            "MC4CAQAwBQYDK2VwBCIEIKntm8Bx0y1prLQXLpVHhWpa78bzBVKfRji2j00ToJ5G\r\n"
                            "-----END PRIVATE KEY-----\r\n",
                            "-----BEGIN PRIVATE KEY-----\n"
                            "MC4CAQAwBQYDK2VwBCIEIKntm8Bx0y1prLQXLpVHhWpa78bzBVKfRji2j00ToJ5G\n"
                            "-----END PRIVATE KEY-----"}) {
        const std::optional<DeskKey> edited = DeskKey::fromPem(pem);
        ASSERT_TRUE(edited) << pem;
        EXPECT_EQ(edited->privateKey(), fromBase64(kThirdPartySeed));
    }
}

TEST(DeskProof, AnythingButAnEd25519PemIsNoKey) {
    const std::string pem = kThirdPartyPem;
    const std::string rows[] = {
        "",
        "not a key",
        pem.substr(0, pem.size() / 2),
        // Another key type (P-256).
        "-----BEGIN PRIVATE KEY-----\n"
        "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQga36PhkftkyBKE2jU\n"
        "65Pqiy3HHky74as0oJzRs4C9C4WhRANCAASMqK+Eng5gwhcSwmXXGmLrFPje0hdQ\n"
        "anC4hlx/DrJn+VjFdXQeN3JiW7GmJHl/sMLM+YqJcxCRJ2zxQqzdLABW\n"
        "-----END PRIVATE KEY-----\n",
        // An Ed25519 key under a passphrase: refused, never asked for on the terminal.
        "-----BEGIN ENCRYPTED PRIVATE KEY-----\n"
        "MIGbMFcGCSqGSIb3DQEFDTBKMCkGCSqGSIb3DQEFDDAcBAhTkUt1QHX1zQICCAAw\n"
        "DAYIKoZIhvcNAgkFADAdBglghkgBZQMEAQIEEOhbyPz2zvMmBz3J31I6i1gEQC0O\n"
        "QnmrFBSR4eS+MmiweqiUI7SYIarUsCZb13c0xkkJLQilt29wniPvRV550csKnOmJ\n"
        "j7386JIuGSrYRmkjGWE=\n"
        "-----END ENCRYPTED PRIVATE KEY-----\n",
        // The same Ed25519 key in the second PKCS#8 version, with its public key.
        "-----BEGIN PRIVATE KEY-----\n"
        "MFECAQEwBQYDK2VwBCIEIKntm8Bx0y1prLQXLpVHhWpa78bzBVKfRji2j00ToJ5GgSEA9c/wVszaVwhQAPkdg4p/"
        "KA1HeRZod+WRNj2QcuNpkJs=\n"
        "-----END PRIVATE KEY-----\n",
        // An X25519 key of the same shape: only the algorithm differs.
        "-----BEGIN PRIVATE KEY-----\n"
        "MC4CAQAwBQYDK2VuBCIEIKntm8Bx0y1prLQXLpVHhWpa78bzBVKfRji2j00ToJ5G\n"
        "-----END PRIVATE KEY-----\n",
        // The right key with anything around it or a second spelling of it.
        "comment\n" + pem,
        pem + "\n",
        pem + "-----BEGIN PRIVATE KEY-----\n",
        " " + pem,
        "-----BEGIN PRIVATE KEY-----\n"
        "MC4CAQAwBQYDK2VwBCIEIKntm8Bx0y1prLQX\n"
        "LpVHhWpa78bzBVKfRji2j00ToJ5G\n"
        "-----END PRIVATE KEY-----\n",
        // The second version's number before the first version's body.
        "-----BEGIN PRIVATE KEY-----\n"
        "MC4CAQEwBQYDK2VwBCIEIKntm8Bx0y1prLQXLpVHhWpa78bzBVKfRji2j00ToJ5G\n"
        "-----END PRIVATE KEY-----\n",
        "-----BEGIN PRIVATE KEY-----\n"
        "MC4CAQAwBQYDK2VwBCIEIKntm8Bx0y1prLQXLpVHhWpa78bzBVKfRji2j00ToJ5GAA==\n"
        "-----END PRIVATE KEY-----\n",
        "-----BEGIN PRIVATE KEY-----\n"
        "MC4CAQAwBQYDK2VwBCIEIKntm8Bx0y1prLQXLpVHhWpa78bzBVKfRji2j00ToJ5\n"
        "-----END PRIVATE KEY-----\n",
    };
    for (const std::string& row : rows) {
        EXPECT_FALSE(DeskKey::fromPem(row)) << row;
    }
}

}  // namespace
