// The packer's signing as a build uses it: the real program, keys made by itself and by the openssl
// command line, signatures checked by `openssl dgst -verify`.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "gamekit/trust/ecdsa_p256.h"
#include "openssl_cli.h"
#include "test_support.h"

namespace tov::gamekit {
namespace {

using testing::CommandOutcome;
using testing::shellQuoted;

class ReleaseSigning : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir((dir_ / "build").c_str(), 0700);
        mkdir((dir_ / "dist").c_str(), 0700);
        testing::writeFile(game(), "MZ game " + std::string(5000, 'g'));
        testing::writeFile(dir_ / "build/TovellarkLauncher.exe", "MZ launcher");
    }

    std::string game() const { return dir_ / "build/Tovellark.exe"; }

    CommandOutcome packer(const std::string& arguments) const {
        return testing::runCommand(std::string(TOV_RELEASE_PACKER) + " " + arguments + " 2>" +
                                   shellQuoted(dir_ / "stderr.txt"));
    }
    CommandOutcome pack(const std::string& version, const std::string& out, const std::string& manifest,
                        const std::string& key) const {
        return packer("--game " + shellQuoted(game()) + " --launcher " + shellQuoted(dir_ / "build/TovellarkLauncher.exe") +
                      " --version " + shellQuoted(version) + " --out " + shellQuoted(out) + " --manifest " +
                      shellQuoted(manifest) + " --key " + shellQuoted(key));
    }
    std::string errorOutput() const { return testing::readFile(dir_ / "stderr.txt"); }

    testing::TempDir dir_;
};

TEST_F(ReleaseSigning, SignedManifestVerifiesWithOpensslForKeysInEitherForm) {
    const testing::OpensslKey sec1(dir_ / "sec1.pem");  // openssl ecparam -genkey: "EC PRIVATE KEY"
    const std::string pkcs8 = dir_ / "pkcs8.pem";       // openssl genpkey: "PRIVATE KEY"
    testing::runCommand("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + shellQuoted(pkcs8));
    for (const std::string& key : {sec1.pemPath(), pkcs8}) {
        const std::string manifest = dir_ / "dist/latest.json";
        const CommandOutcome packed = pack("2.10.1", dir_ / "dist/tovellark 2.10 «бета».zip", manifest, key);
        ASSERT_EQ(packed.exitCode, 0) << key << ": " << errorOutput();
        // The file holds exactly what was printed, and that is what was signed.
        EXPECT_EQ(testing::readFile(manifest), packed.output);
        EXPECT_NE(packed.output.find("\"archive\": \"tovellark%202.10%20%C2%AB%D0%B1%D0%B5%D1%82%D0%B0%C2%BB.zip\""),
                  std::string::npos) << packed.output;
        const std::string publicPem = dir_ / "public.pem";
        testing::runCommand("openssl pkey -in " + shellQuoted(key) + " -pubout -out " + shellQuoted(publicPem));
        EXPECT_EQ(testing::runCommand("openssl dgst -sha256 -verify " + shellQuoted(publicPem) + " -signature " +
                                      shellQuoted(manifest + ".sig") + " " + shellQuoted(manifest) + " >/dev/null")
                      .exitCode,
                  0) << key;
        EXPECT_FALSE(testing::exists(manifest + ".part"));
        EXPECT_FALSE(testing::exists(manifest + ".sig.part"));
    }
}

TEST_F(ReleaseSigning, KeygenMakesAKeyOpensslAcceptsAndNeverOverwritesOne) {
    const std::string key = dir_ / "release-key.pem";
    const CommandOutcome made = packer("keygen --out " + shellQuoted(key));
    ASSERT_EQ(made.exitCode, 0) << errorOutput();
    EXPECT_EQ(testing::runCommand("openssl ec -in " + shellQuoted(key) + " -check -noout 2>/dev/null").exitCode, 0);
    struct stat status;
    ASSERT_EQ(stat(key.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // What keygen prints is the key's public half as openssl sees it, and public-key prints it again.
    const auto asOpensslSeesIt = testing::OpensslKey::existing(key);
    EXPECT_EQ(made.output, asOpensslSeesIt.publicKeyText() + "\n");
    EXPECT_TRUE(parsePublicKey(made.output.substr(0, kPublicKeyDigits)));
    EXPECT_EQ(packer("public-key --key " + shellQuoted(key)).output, made.output);

    const std::string before = testing::readFile(key);
    EXPECT_EQ(packer("keygen --out " + shellQuoted(key)).exitCode, 1);
    EXPECT_NE(errorOutput().find("File exists"), std::string::npos) << errorOutput();
    EXPECT_EQ(testing::readFile(key), before);
}

TEST_F(ReleaseSigning, RefusesBeforeWritingAnything) {
    const testing::OpensslKey key(dir_ / "key.pem");
    const std::string encrypted = dir_ / "encrypted.pem";
    testing::runCommand("openssl ec -in " + shellQuoted(key.pemPath()) + " -aes256 -passout pass:x -out " +
                        shellQuoted(encrypted) + " 2>/dev/null");
    const std::string p384 = dir_ / "p384.pem";
    testing::runCommand("openssl ecparam -name secp384r1 -genkey -out " + shellQuoted(p384));
    const std::string gameBefore = testing::readFile(game());
    const std::string keyBefore = testing::readFile(key.pemPath());
    const std::string zip = dir_ / "dist/r.zip";
    const std::string manifest = dir_ / "dist/latest.json";
    struct Case {
        const char* what;
        std::string version, out, manifest, key;
        std::string message;
    };
    const Case cases[] = {
        {"version with letters", "2.0-beta", zip, manifest, key.pemPath(), "is not dotted decimal numbers"},
        {"empty number", "2..0", zip, manifest, key.pemPath(), "is not dotted decimal numbers"},
        {"archive elsewhere", "2.0", dir_ / "r.zip", manifest, key.pemPath(), "must lie in the folder of the manifest"},
        {"missing key", "2.0", zip, manifest, dir_ / "none.pem", "No such file or directory"},
        {"encrypted key", "2.0", zip, manifest, encrypted, "no readable unencrypted private key"},
        {"key of another curve", "2.0", zip, manifest, p384, "not on the P-256 curve"},
        {"archive over the game", "2.0", game(), dir_ / "build/latest.json", key.pemPath(),
         "--out " + game() + " is the file given as --game"},
        {"archive over the key", "2.0", key.pemPath(), dir_ / "latest.json", key.pemPath(), "is the file given as --key"},
        {"manifest over the key", "2.0", dir_ / "r.zip", key.pemPath(), key.pemPath(), "is the file given as --key"},
        {"manifest over the archive", "2.0", zip, zip, key.pemPath(), "--manifest and --out name the same file"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pack(c.version, c.out, c.manifest, c.key).exitCode, 1) << c.what;
        EXPECT_NE(errorOutput().find(c.message), std::string::npos) << c.what << ": " << errorOutput();
        EXPECT_FALSE(testing::exists(zip)) << c.what;
        EXPECT_FALSE(testing::exists(manifest)) << c.what;
        EXPECT_FALSE(testing::exists(manifest + ".sig")) << c.what;
    }
    EXPECT_EQ(testing::readFile(game()), gameBefore);
    EXPECT_EQ(testing::readFile(key.pemPath()), keyBefore);
}

TEST_F(ReleaseSigning, OutThatIsAnInputIsRefusedWithoutSigningToo) {
    const std::string gameBefore = testing::readFile(game());
    // Another spelling of the same file.
    const std::string sameGame = dir_ / "build/../build/Tovellark.exe";
    const CommandOutcome packed = packer("--game " + shellQuoted(game()) + " --launcher " +
                                         shellQuoted(dir_ / "build/TovellarkLauncher.exe") + " --version 2 --out " +
                                         shellQuoted(sameGame));
    EXPECT_EQ(packed.exitCode, 1);
    EXPECT_NE(errorOutput().find("is the file given as --game"), std::string::npos) << errorOutput();
    EXPECT_EQ(testing::readFile(game()), gameBefore);
}

TEST_F(ReleaseSigning, ManifestAndKeyGoTogether) {
    const CommandOutcome packed = packer("--game a --launcher b --version 2 --out c --manifest d");
    EXPECT_EQ(packed.exitCode, 2);
    EXPECT_NE(errorOutput().find("--manifest and --key go together"), std::string::npos) << errorOutput();
}

}  // namespace
}  // namespace tov::gamekit
