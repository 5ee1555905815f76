// The Windows packer reads PEM keys itself and hands the numbers to CNG: its reader is checked here
// against keys that openssl wrote, and the keys it writes against openssl.

#include "release_packer/ec_private_key.h"

#include <gtest/gtest.h>

#include "openssl_cli.h"
#include "release_packer/pem.h"
#include "test_support.h"

namespace tov::packer {
namespace {

using gamekit::testing::shellQuoted;

TEST(EcPrivateKey, ReadsOpensslKeysInEitherForm) {
    gamekit::testing::TempDir dir;
    const gamekit::testing::OpensslKey key(dir / "sec1.pem");
    const std::string pkcs8 = dir / "pkcs8.pem";
    gamekit::testing::runCommand("openssl pkcs8 -topk8 -nocrypt -in " + shellQuoted(key.pemPath()) + " -out " + shellQuoted(pkcs8));
    for (const std::string& path : {key.pemPath(), pkcs8}) {
        Result<P256PrivateKey> parsed = parsePrivateKeyPem(gamekit::testing::readFile(path));
        ASSERT_TRUE(parsed) << path << ": " << parsed.error().text();
        EXPECT_EQ(gamekit::publicKeyText(parsed->publicKey), key.publicKeyText()) << path;
    }
}

TEST(EcPrivateKey, WrittenKeyIsTheSameKeyToOpenssl) {
    gamekit::testing::TempDir dir;
    const gamekit::testing::OpensslKey original(dir / "original.pem");
    Result<P256PrivateKey> parsed = parsePrivateKeyPem(gamekit::testing::readFile(original.pemPath()));
    ASSERT_TRUE(parsed) << parsed.error().text();
    gamekit::testing::writeFile(dir / "written.pem", privateKeyPem(*parsed));
    const auto written = gamekit::testing::OpensslKey::existing(dir / "written.pem");
    EXPECT_EQ(gamekit::testing::runCommand("openssl ec -in " + shellQuoted(written.pemPath()) + " -check -noout 2>/dev/null").exitCode, 0);
    EXPECT_EQ(written.publicKeyText(), original.publicKeyText());
    EXPECT_EQ(gamekit::testing::runCommand("openssl ec -in " + shellQuoted(written.pemPath()) + " -outform DER 2>/dev/null").output,
              gamekit::testing::runCommand("openssl ec -in " + shellQuoted(original.pemPath()) + " -outform DER 2>/dev/null").output);
}

TEST(EcPrivateKey, RefusesWhatItCannotUse) {
    gamekit::testing::TempDir dir;
    const gamekit::testing::OpensslKey key(dir / "k.pem");
    const std::string text = gamekit::testing::readFile(key.pemPath());
    const std::string der = *pemBlock(text, "EC PRIVATE KEY");
    std::string withoutPublic = der;
    withoutPublic.resize(der.find("\xa1\x44"));  // cut before [1]
    withoutPublic[1] = char(withoutPublic.size() - 2);
    std::string cutBase64 = text;
    cutBase64.insert(cutBase64.rfind("-----END") - 1, "A");  // one sextet more than whole bytes need
    struct Case {
        const char* what;
        std::string pem;
        const char* message;
    };
    const Case cases[] = {
        {"no key at all", "hello", "no private key found"},
        {"public key only", pemArmour("PUBLIC KEY", der), "no private key found"},
        {"encrypted", "-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n-----END ENCRYPTED PRIVATE KEY-----\n", "encrypted"},
        {"broken base64", cutBase64, "no private key found"},
        {"without its public point", pemArmour("EC PRIVATE KEY", withoutPublic), "holds no public key"},
        {"cut DER", pemArmour("EC PRIVATE KEY", der.substr(0, der.size() - 1)), "not a readable P-256 key"},
    };
    for (const Case& c : cases) {
        Result<P256PrivateKey> parsed = parsePrivateKeyPem(c.pem);
        ASSERT_FALSE(parsed) << c.what << ": " << c.pem;
        EXPECT_NE(parsed.error().text().find(c.message), std::string::npos) << c.what << ": " << parsed.error().text();
    }
}

}  // namespace
}  // namespace tov::packer
