// The Windows packer reads PEM keys itself and hands the numbers to CNG: its reader is checked here
// against keys that openssl wrote, and the keys it writes against openssl.

#include "release_packer/ec_private_key.h"

#include <gtest/gtest.h>

#include "openssl_cli.h"
#include "gamekit/trust/der.h"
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

// Forms that openssl's own commands do not write: the Windows packer reads what openssl reads and
// refuses what it refuses, so both packers take the same key files.
TEST(EcPrivateKey, ReadsWhatOpensslReads) {
    namespace der = gamekit::der;
    gamekit::testing::TempDir dir;
    const gamekit::testing::OpensslKey key(dir / "sec1.pem");
    const std::string sec1 = *pemBlock(gamekit::testing::readFile(key.pemPath()), "EC PRIVATE KEY");
    const Result<P256PrivateKey> original = parsePrivateKeyPem(gamekit::testing::readFile(key.pemPath()));
    ASSERT_TRUE(original) << original.error().text();

    // The secret with one leading zero byte more than the curve's width.
    der::Reader outer(sec1);
    der::Reader fields(*outer.read(der::kSequence));
    const std::string_view version = *fields.read(der::kInteger);
    const std::string_view secret = *fields.read(der::kOctetString);
    const std::string rest = sec1.substr(sec1.size() - fields.remaining());
    const std::string widened = der::element(
        der::kSequence, der::element(der::kInteger, version) +
                            der::element(der::kOctetString, std::string(1, '\0') + std::string(secret)) + rest);
    // PKCS #8 as version 1 (OneAsymmetricKey), without and with the public key after the private one.
    const std::string pkcs8Path = dir / "pkcs8.pem";
    gamekit::testing::runCommand("openssl pkcs8 -topk8 -nocrypt -in " + shellQuoted(key.pemPath()) + " -out " + shellQuoted(pkcs8Path));
    const std::string pkcs8 = *pemBlock(gamekit::testing::readFile(pkcs8Path), "PRIVATE KEY");
    der::Reader pkcs8Outer(pkcs8);
    der::Reader pkcs8Fields(*pkcs8Outer.read(der::kSequence));
    pkcs8Fields.read(der::kInteger);
    const std::string algorithm = der::element(der::kSequence, *pkcs8Fields.read(der::kSequence));
    const std::string inner = der::element(der::kOctetString, *pkcs8Fields.read(der::kOctetString));
    const std::string version1 = der::element(der::kInteger, "\x01");
    const std::string publicKey =
        der::element(0x81, std::string("\x00\x04", 2) + std::string(reinterpret_cast<const char*>(original->publicKey.data()),
                                                                    original->publicKey.size()));
    std::string windowsLineEnds;
    for (const char c : gamekit::testing::readFile(key.pemPath())) {
        windowsLineEnds += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    struct Case {
        const char* what;
        std::string pem;
        bool read;
    };
    const Case cases[] = {
        {"secret with a leading zero", pemArmour("EC PRIVATE KEY", widened), true},
        {"PKCS #8 version 1", pemArmour("PRIVATE KEY", der::element(der::kSequence, version1 + algorithm + inner)), true},
        {"line ends of Windows", windowsLineEnds, true},
        {"PKCS #8 version 1 with the public key",
         pemArmour("PRIVATE KEY", der::element(der::kSequence, version1 + algorithm + inner + publicKey)), false},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "crafted.pem";
        gamekit::testing::writeFile(path, c.pem);
        EXPECT_EQ(gamekit::testing::runCommand("openssl pkey -in " + shellQuoted(path) + " -noout 2>/dev/null").exitCode == 0,
                  c.read)
            << c.what << ": what openssl itself does";
        Result<P256PrivateKey> parsed = parsePrivateKeyPem(c.pem);
        ASSERT_EQ(bool(parsed), c.read) << c.what << ": " << (parsed ? "read" : parsed.error().text());
        if (!parsed) continue;
        EXPECT_EQ(parsed->d, original->d) << c.what;
        EXPECT_EQ(parsed->publicKey, original->publicKey) << c.what;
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
