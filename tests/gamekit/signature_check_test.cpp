// Signatures and keys in the standard forms: keys and signatures made by the openssl command line
// verify in the kit, and what does not belong together or is malformed is refused with its text.

#include "gamekit/trust/signature_check.h"

#include <gtest/gtest.h>

#include <string>

#include "gamekit/trust/ecdsa_p256.h"
#include "openssl_cli.h"
#include "test_support.h"

namespace tov::gamekit {
namespace {

class SignatureCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testing::TempDir;
        ownKey_ = new testing::OpensslKey(*dir_ / "own.pem");
        otherKey_ = new testing::OpensslKey(*dir_ / "other.pem");
    }
    static void TearDownTestSuite() {
        delete ownKey_;
        delete otherKey_;
        delete dir_;
    }

    static P256PublicKey ownPublicKey() {
        Result<P256PublicKey> key = parsePublicKey(ownKey_->publicKeyText());
        EXPECT_TRUE(key) << key.error().text();
        return key ? *key : P256PublicKey{};
    }

    static testing::TempDir* dir_;
    static testing::OpensslKey* ownKey_;
    static testing::OpensslKey* otherKey_;
};
testing::TempDir* SignatureCheck::dir_;
testing::OpensslKey* SignatureCheck::ownKey_;
testing::OpensslKey* SignatureCheck::otherKey_;

TEST_F(SignatureCheck, OpensslSignaturesOfTheOwnKeyVerify) {
    // Empty, short and longer messages; each signature has its own r and s lengths.
    for (const std::string& message : {std::string(), std::string("{\"version\": \"2.0\"}\n"), std::string(70000, 'm')}) {
        const std::string signature = ownKey_->sign(message);
        EXPECT_FALSE(verifySignature(message, signature, ownPublicKey())) << message.size() << " bytes";
    }
}

TEST_F(SignatureCheck, RefusesWhatDoesNotBelongTogether) {
    const std::string message = "{\"version\": \"2.0\", \"sha256\": \"00\"}\n";
    std::string changed = message;
    changed[14] = '3';
    struct Case {
        const char* what;
        std::string message, signature;
    };
    const Case cases[] = {
        {"changed message", changed, ownKey_->sign(message)},
        {"signed by another key", message, otherKey_->sign(message)},
        {"signature of another message", message, ownKey_->sign(changed)},
    };
    for (const Case& c : cases) {
        const Error e = verifySignature(c.message, c.signature, ownPublicKey());
        EXPECT_EQ(e.text(), kSignatureMismatch) << c.what;
    }
}

TEST_F(SignatureCheck, RefusesMalformedSignaturesBeforeAnyCheck) {
    const std::string good = ownKey_->sign("m");
    const std::string thirtyThree = std::string("\x02\x21\x01", 3) + std::string(32, '\x01');
    const std::string one = std::string("\x02\x01\x01", 3);
    struct Case {
        const char* what;
        std::string signature;
    };
    const Case cases[] = {
        {"empty", ""},
        {"cut short", good.substr(0, good.size() - 1)},
        {"a byte after it", good + '\0'},
        {"raw r and s instead of DER", std::string(64, '\x01')},
        {"one integer", "\x30\x03" + one},
        {"three integers", "\x30\x09" + one + one + one},
        {"negative r", std::string("\x30\x06\x02\x01\x80", 5) + one},
        {"r padded with a needless zero", std::string("\x30\x07\x02\x02\x00\x01", 6) + one},
        {"r of 33 bytes", std::string("\x30\x26", 2) + thirtyThree + one},
        {"long length form for a short length", std::string("\x30\x81\x06", 3) + one + one},
    };
    for (const Case& c : cases) {
        const Error e = verifySignature("m", c.signature, ownPublicKey());
        EXPECT_EQ(e.text(), "signature is not a DER ECDSA P-256 signature") << c.what;
    }
}

TEST_F(SignatureCheck, RawAndDerFormsConvertBothWays) {
    // r with its top bit set needs a zero in front in DER; a short s loses its leading zeros.
    P256RawSignature raw{};
    raw.fill(0x11);
    raw[0] = 0x80;
    raw[32] = 0x00;
    raw[33] = 0x00;
    const std::string der = derSignatureFromRaw(raw);
    EXPECT_EQ(der.size(), 2u + (2 + 33) + (2 + 30));
    Result<P256RawSignature> back = rawSignatureFromDer(der);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, raw);
    // OpenSSL's own signatures survive the round trip byte for byte.
    for (int i = 0; i < 8; ++i) {
        const std::string signature = ownKey_->sign("message " + std::to_string(i));
        Result<P256RawSignature> converted = rawSignatureFromDer(signature);
        ASSERT_TRUE(converted) << converted.error().text();
        EXPECT_EQ(derSignatureFromRaw(*converted), signature);
    }
}

TEST(PublicKey, TextFormAndPointsOffTheCurve) {
    testing::TempDir dir;
    const testing::OpensslKey key(dir / "k.pem");
    Result<P256PublicKey> parsed = parsePublicKey(key.publicKeyText());
    ASSERT_TRUE(parsed) << parsed.error().text();
    EXPECT_EQ(publicKeyText(*parsed), key.publicKeyText());
    std::string upper = key.publicKeyText();
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(parsePublicKey(upper));

    for (const std::string& text : {std::string(), key.publicKeyText() + "0", key.publicKeyText().substr(1),
                                    " " + key.publicKeyText().substr(1), "g" + key.publicKeyText().substr(1)}) {
        EXPECT_FALSE(parsePublicKey(text)) << text;
    }

    P256PublicKey offTheCurve = *parsed;
    offTheCurve[63] ^= 1;
    const Error e = verifySignature("m", key.sign("m"), offTheCurve);
    EXPECT_EQ(e.text(), "public key is not a point of P-256");
}

}  // namespace
}  // namespace tov::gamekit
