// The packer's signing as a build uses it: the real program, keys made by itself and by the openssl
// command line, signatures checked by `openssl dgst -verify`.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

#include "gamekit/trust/ecdsa_p256.h"
#include "openssl_cli.h"
#include "signed_files.h"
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
                        const std::string& key, const std::string& more = "") const {
        return packer("--game " + shellQuoted(game()) + " --launcher " + shellQuoted(dir_ / "build/TovellarkLauncher.exe") +
                      " --version " + shellQuoted(version) + " --out " + shellQuoted(out) + " --manifest " +
                      shellQuoted(manifest) + " --key " + shellQuoted(key) + " --game-id tovellark --channel stable" +
                      " --releases " + shellQuoted(releases()) + more);
    }
    // The studio's record of what it released, which every pack here adds to.
    std::string releases() const { return dir_ / "releases.txt"; }
    // The README's check of a signed file: its payload and first signature decoded by base64 -d,
    // then openssl dgst -verify with the public key of `privateKey`.
    bool opensslVerifies(const std::string& signedFile, const std::string& privateKey) const {
        const std::string publicPem = dir_ / "public.pem", payload = dir_ / "payload", signature = dir_ / "sig.der";
        testing::runCommand("openssl pkey -in " + shellQuoted(privateKey) + " -pubout -out " + shellQuoted(publicPem));
        const std::string field = "/usr/bin/python3 -c 'import json, sys; e = json.load(open(sys.argv[1])); print(e[\"signed\"])' ";
        const std::string sig = "/usr/bin/python3 -c 'import json, sys; e = json.load(open(sys.argv[1])); print(e[\"signatures\"][0][\"signature\"])' ";
        testing::runCommand(field + shellQuoted(signedFile) + " | base64 -d > " + shellQuoted(payload));
        testing::runCommand(sig + shellQuoted(signedFile) + " | base64 -d > " + shellQuoted(signature));
        return testing::runCommand("openssl dgst -sha256 -verify " + shellQuoted(publicPem) + " -signature " +
                                   shellQuoted(signature) + " " + shellQuoted(payload) + " >/dev/null 2>&1")
                   .exitCode == 0;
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
        // The signed file carries exactly what was printed, and that is what was signed.
        EXPECT_EQ(testing::payloadOfFile(manifest), packed.output);
        EXPECT_NE(packed.output.find("\"archive\": \"tovellark%202.10%20%C2%AB%D0%B1%D0%B5%D1%82%D0%B0%C2%BB.zip\""),
                  std::string::npos) << packed.output;
        EXPECT_EQ(packed.output.rfind("{\n  \"game\": \"tovellark\",\n  \"channel\": \"stable\",\n  \"sequence\": ", 0), 0u)
            << packed.output;
        EXPECT_TRUE(opensslVerifies(manifest, key)) << key;
        EXPECT_FALSE(testing::exists(manifest + ".part"));
        EXPECT_FALSE(testing::exists(manifest + ".sig"));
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

TEST_F(ReleaseSigning, WrongCommandLinesAreUsageErrors) {
    struct Case {
        std::string arguments, message;
    };
    const Case cases[] = {
        {"--game a --launcher b --version 2 --out c --manifest d", "--manifest and --key go together"},
        {"--game a --launcher b --version 2 --out c --manifest d --key k --channel s", "needs --game-id and --channel"},
        {"--game a --launcher b --version 2 --out c --channel s", "belong to a signed manifest"},
        {"--game a --launcher b --version 2 --out c --manifest d --key k --game-id g --channel s --sequence -1",
         "--sequence takes a whole number"},
        {"--game a --launcher b --version 2 --out c --manifest d --key k --game-id g --channel s --expires-in 0",
         "--expires-in takes a number of days from 1 to 3650"},
        {"delegate --root-key r --game g --out k", "missing option: --release-key"},
        {"delegate --root-key r --release-key a --game g --out k --version x", "--version takes a whole number"},
        {"refresh --manifest m --releases r", "missing option: --key"},
        {"refresh --manifest m --key k", "missing option: --releases"},
        {"--game a --launcher b --version 2 --out c --releases r", "belong to a signed manifest"},
        {"--game a --launcher b --version 2 --out c --rollout 5", "belong to a signed manifest"},
        {"--game a --launcher b --version 2 --out c --manifest d --key k --game-id g --channel s --rollout 101",
         "--rollout takes a percentage from 0 to 100"},
        {"refresh --manifest m --key k --releases r --rollout -5", "--rollout takes a whole number"},
        {"refresh --manifest m --key k --releases r --rollout 50%", "--rollout takes a whole number"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packer(c.arguments).exitCode, 2) << c.arguments;
        EXPECT_NE(errorOutput().find(c.message), std::string::npos) << c.arguments << ": " << errorOutput();
    }
}

TEST_F(ReleaseSigning, DelegateSignsTheKeysDocumentWithTheRoot) {
    const testing::OpensslKey root(dir_ / "root.pem"), first(dir_ / "release-1.pem"), second(dir_ / "release-2.pem");
    const std::string keys = dir_ / "dist/keys.json";
    const CommandOutcome made = packer("delegate --root-key " + shellQuoted(root.pemPath()) + " --release-key " +
                                       shellQuoted(first.pemPath()) + " --release-key " + shellQuoted(second.pemPath()) +
                                       " --game tovellark --out " + shellQuoted(keys));
    ASSERT_EQ(made.exitCode, 0) << errorOutput();
    EXPECT_EQ(testing::payloadOfFile(keys), made.output);
    EXPECT_TRUE(opensslVerifies(keys, root.pemPath()));
    // Python reads the payload: the game, a version of about now, a year's expiry, both release keys.
    const std::string summary = testing::runPython(R"(
import datetime, json, sys, time
d = json.loads(sys.argv[1])
expires = datetime.datetime.strptime(d["expires"], "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)
print(d["game"], abs(d["version"] - time.time()) < 120, round((expires.timestamp() - time.time()) / 86400), *d["keys"], end="")
)", shellQuoted(made.output)).output;
    EXPECT_EQ(summary, "tovellark True 365 " + first.publicKeyText() + " " + second.publicKeyText());

    // Delegating again at once still gives a higher version.
    const CommandOutcome again = packer("delegate --root-key " + shellQuoted(root.pemPath()) + " --release-key " +
                                        shellQuoted(second.pemPath()) + " --game tovellark --out " + shellQuoted(keys));
    ASSERT_EQ(again.exitCode, 0) << errorOutput();
    const auto versionOf = [](const std::string& payload) {
        return std::stoull(testing::runPython("import json, sys; print(json.loads(sys.argv[1])['version'])",
                                              shellQuoted(payload)).output);
    };
    EXPECT_GT(versionOf(again.output), versionOf(made.output));

    // The root itself is never a release key; the document is never written over a key.
    EXPECT_EQ(packer("delegate --root-key " + shellQuoted(root.pemPath()) + " --release-key " + shellQuoted(root.pemPath()) +
                     " --game tovellark --out " + shellQuoted(dir_ / "k.json")).exitCode, 1);
    EXPECT_NE(errorOutput().find("is the root key"), std::string::npos) << errorOutput();
    const std::string rootBefore = testing::readFile(root.pemPath());
    EXPECT_EQ(packer("delegate --root-key " + shellQuoted(root.pemPath()) + " --release-key " + shellQuoted(second.pemPath()) +
                     " --game tovellark --out " + shellQuoted(dir_ / "dist/../root.pem")).exitCode, 1);
    EXPECT_NE(errorOutput().find("the packer would overwrite it"), std::string::npos) << errorOutput();
    EXPECT_EQ(testing::readFile(root.pemPath()), rootBefore);
}

TEST_F(ReleaseSigning, RefreshSignsTheSameReleaseAgainWithANewSequenceAndExpiry) {
    const testing::OpensslKey key(dir_ / "release.pem"), other(dir_ / "other.pem");
    const std::string manifest = dir_ / "dist/latest.json";
    const CommandOutcome packed = pack("2.0", dir_ / "dist/t.zip", manifest, key.pemPath(), " --sequence 5 --expires-in 2");
    ASSERT_EQ(packed.exitCode, 0) << errorOutput();
    const CommandOutcome refreshed =
        packer("refresh --releases " + shellQuoted(releases()) + " --manifest " + shellQuoted(manifest) + " --key " + shellQuoted(key.pemPath()) + " --expires-in 30");
    ASSERT_EQ(refreshed.exitCode, 0) << errorOutput();
    EXPECT_EQ(testing::payloadOfFile(manifest), refreshed.output);
    EXPECT_TRUE(opensslVerifies(manifest, key.pemPath()));
    // Only the sequence and the expiry changed; the release's members are the same bytes.
    const std::string compare = testing::runPython(R"(
import datetime, json, sys, time
old, new = json.loads(sys.argv[1]), json.loads(sys.argv[2])
expires = datetime.datetime.strptime(new["expires"], "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)
print(old["sequence"], abs(new["sequence"] - time.time()) < 120, round((expires.timestamp() - time.time()) / 86400),
      sorted(k for k in old if old[k] != new[k]), sys.argv[1].split('"version"')[1] == sys.argv[2].split('"version"')[1], end="")
)", shellQuoted(packed.output) + " " + shellQuoted(refreshed.output)).output;
    EXPECT_EQ(compare, "5 True 30 ['expires', 'sequence'] True");

    // A manifest that this key did not sign, or that was changed after signing, is not signed
    // again: the signature would launder the change.
    const std::string refreshedBytes = testing::readFile(manifest);
    EXPECT_EQ(packer("refresh --releases " + shellQuoted(releases()) + " --manifest " + shellQuoted(manifest) + " --key " + shellQuoted(other.pemPath())).exitCode, 1);
    EXPECT_NE(errorOutput().find("cannot be refreshed: it is signed by no key that the packer was given with --key"),
              std::string::npos) << errorOutput();
    std::string tampered = refreshedBytes;
    char& changed = tampered[tampered.find("\"signed\":\"") + 20];
    changed = changed == 'A' ? 'B' : 'A';
    testing::writeFile(manifest, tampered);
    EXPECT_EQ(packer("refresh --releases " + shellQuoted(releases()) + " --manifest " + shellQuoted(manifest) + " --key " + shellQuoted(key.pemPath())).exitCode, 1);
    EXPECT_NE(errorOutput().find("cannot be refreshed: the signature by key"), std::string::npos) << errorOutput();
    EXPECT_EQ(testing::readFile(manifest), tampered);
}

// A leaked key can sign anything onto the origin; the studio's own refresh job must not give that a
// new life. Only a release in the studio's record (written by pack --releases) is signed again.
TEST_F(ReleaseSigning, RefreshSignsOnlyAReleaseInTheStudiosRecord) {
    const testing::ChannelKey key(dir_ / "release.pem");
    const std::string manifest = dir_ / "dist/latest.json";
    ASSERT_EQ(pack("2.0", dir_ / "dist/t-2.0.zip", manifest, key.pemPath()).exitCode, 0) << errorOutput();
    const std::string studios = testing::payloadOfFile(manifest);
    // Packing the same release again adds no second line; the line is the version, the archive's
    // SHA-256 and the SHA-256 of the members after the binding (as Python's hashlib sees them).
    ASSERT_EQ(pack("2.0", dir_ / "dist/t-2.0.zip", manifest, key.pemPath()).exitCode, 0) << errorOutput();
    const std::string expected = testing::runPython(R"(
import hashlib, sys
payload, archive = sys.argv[1], open(sys.argv[2], "rb").read()
members = payload[payload.index('  "version"'):]
print("2.0", hashlib.sha256(archive).hexdigest(), hashlib.sha256(members.encode()).hexdigest())
)", shellQuoted(testing::payloadOfFile(manifest)) + " " + shellQuoted(dir_ / "dist/t-2.0.zip")).output;
    const std::string record = testing::readFile(releases());
    EXPECT_EQ(record.substr(record.find('\n') + 1), expected);
    const std::string refresh = "refresh --releases " + shellQuoted(releases()) + " --manifest " + shellQuoted(manifest) +
                                " --key " + shellQuoted(key.pemPath());
    ASSERT_EQ(packer(refresh).exitCode, 0) << errorOutput();

    // What a leaked key could put on the origin, each signed by the studio's own key and refused
    // with its reason; the manifest stays as it was.
    testing::writeFile(game(), "MZ game, not the studio's " + std::string(5000, 'x'));
    struct Forgery {
        std::string what, version, archive, message;
    };
    std::string changedMembers = studios;
    changedMembers.replace(changedMembers.find("\"launcher_size\": "), 17, "\"launcher_size\": 9");
    const Forgery forgeries[] = {
        {"a version never released", "9.9.9", "t-9.9.9.zip", "it offers version 9.9.9, which the studio never released"},
        {"another archive as 2.0", "2.0", "t-2.0-forged.zip", "its archive of version 2.0 (SHA-256 "},
        {"other members", "", "", "its release members (executables, deltas) are not the ones the studio released as 2.0"},
    };
    for (const Forgery& forgery : forgeries) {
        if (forgery.version.empty()) {
            testing::writeFile(manifest, testing::envelopeOf(dir_.path(), changedMembers, {&key}));
        } else {
            const CommandOutcome forged = packer(
                "--game " + shellQuoted(game()) + " --launcher " + shellQuoted(dir_ / "build/TovellarkLauncher.exe") +
                " --version " + forgery.version + " --out " + shellQuoted(dir_ / ("dist/" + forgery.archive)) + " --manifest " +
                shellQuoted(manifest) + " --key " + shellQuoted(key.pemPath()) + " --game-id tovellark --channel stable");
            ASSERT_EQ(forged.exitCode, 0) << forgery.what << ": " << errorOutput();
        }
        const std::string before = testing::readFile(manifest);
        EXPECT_EQ(packer(refresh).exitCode, 1) << forgery.what;
        EXPECT_NE(errorOutput().find("cannot be refreshed: " + forgery.message), std::string::npos)
            << forgery.what << ": " << errorOutput();
        EXPECT_NE(errorOutput().find("(the record of releases " + releases() + ")"), std::string::npos) << errorOutput();
        EXPECT_EQ(testing::readFile(manifest), before) << forgery.what;
    }
    EXPECT_EQ(testing::readFile(releases()), record);

    // No record, or a damaged one, refuses everything.
    testing::writeFile(manifest, testing::envelopeOf(dir_.path(), studios, {&key}));
    ASSERT_EQ(packer(refresh).exitCode, 0) << errorOutput();
    testing::writeFile(releases(), record + "2.1 not-a-line\n");
    EXPECT_EQ(packer(refresh).exitCode, 1);
    EXPECT_NE(errorOutput().find("the record of releases " + releases() + " is damaged at line 3"), std::string::npos)
        << errorOutput();
    std::filesystem::remove(releases());
    EXPECT_EQ(packer(refresh).exitCode, 1);
    EXPECT_NE(errorOutput().find("cannot be refreshed: the record of releases " + releases()), std::string::npos)
        << errorOutput();
}

// The next sequence continues the replaced manifest's when that is about now (two signings in one
// second, a clock set back), never one far ahead, which only a leaked key or a hand writes: the
// studio's later time-based sequences would all be below it.
TEST_F(ReleaseSigning, TheSequenceContinuesTheReplacedManifestsOnlyWhenItIsAboutNow) {
    const testing::OpensslKey key(dir_ / "release.pem");
    const std::string manifest = dir_ / "dist/latest.json";
    const auto sequence = [&] {
        return std::stoull(testing::runPython("import json, sys; print(json.loads(sys.argv[1])['sequence'])",
                                              shellQuoted(testing::payloadOfFile(manifest))).output);
    };
    const auto now = [] { return std::uint64_t(std::time(nullptr)); };
    struct Case {
        std::uint64_t replaced;
        bool continued;
    };
    for (const Case c : {Case{now() + 3600, true}, Case{now() + 2 * 86400, false}, Case{18446744073709551614ull, false}}) {
        ASSERT_EQ(pack("2.0", dir_ / "dist/t.zip", manifest, key.pemPath(), " --sequence " + std::to_string(c.replaced))
                      .exitCode, 0) << errorOutput();
        const std::uint64_t before = now();
        ASSERT_EQ(pack("2.0", dir_ / "dist/t.zip", manifest, key.pemPath()).exitCode, 0) << errorOutput();
        if (c.continued) {
            EXPECT_EQ(sequence(), c.replaced + 1);
        } else {
            EXPECT_GE(sequence(), before) << c.replaced;
            EXPECT_LE(sequence(), now()) << c.replaced;
        }
    }
}

// The studio's way back from a leaked root: a later root of the game's supersedes it, named by the
// public key text the game compiles in; the document names it by key id.
TEST_F(ReleaseSigning, DelegateNamesTheRootsItSupersedes) {
    const testing::OpensslKey leaked(dir_ / "root.pem"), backup(dir_ / "backup-root.pem"), release(dir_ / "release.pem");
    const std::string keys = dir_ / "dist/keys.json";
    const std::string delegate = "delegate --root-key " + shellQuoted(backup.pemPath()) + " --release-key " +
                                 shellQuoted(release.pemPath()) + " --game tovellark --out " + shellQuoted(keys);
    const CommandOutcome made = packer(delegate + " --supersede " + leaked.publicKeyText());
    ASSERT_EQ(made.exitCode, 0) << errorOutput();
    EXPECT_TRUE(opensslVerifies(keys, backup.pemPath()));
    EXPECT_EQ(testing::runPython("import hashlib, json, sys; d = json.loads(sys.argv[1]); "
                                 "print(d['supersedes'] == [hashlib.sha256(bytes.fromhex(sys.argv[2])).hexdigest()], end='')",
                                 shellQuoted(made.output) + " " + leaked.publicKeyText()).output,
              "True");
    const std::string before = testing::readFile(keys);
    struct Case {
        std::string options, message;
    };
    const Case cases[] = {
        {" --supersede " + backup.publicKeyText(), "names the root key " + backup.pemPath() + " itself"},
        {" --supersede " + leaked.publicKeyText().substr(2), "--supersede " + leaked.publicKeyText().substr(2) + ": "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packer(delegate + c.options).exitCode, 1) << c.options;
        EXPECT_NE(errorOutput().find(c.message), std::string::npos) << c.options << ": " << errorOutput();
        EXPECT_EQ(testing::readFile(keys), before) << c.options;
    }
}

// A root stays superseded in every later document until the studio drops it by name, so that a
// player who missed the document that first named it still sees it named.
TEST_F(ReleaseSigning, DelegateCarriesTheSupersededRootsForward) {
    const testing::OpensslKey leaked(dir_ / "root.pem"), older(dir_ / "older-root.pem"), backup(dir_ / "backup-root.pem"),
        release(dir_ / "release.pem");
    const std::string keys = dir_ / "dist/keys.json";
    const auto delegate = [&](const testing::OpensslKey& root, const std::string& more) {
        return packer("delegate --root-key " + shellQuoted(root.pemPath()) + " --release-key " +
                      shellQuoted(release.pemPath()) + " --game tovellark --out " + shellQuoted(keys) + more);
    };
    // The superseded roots as Python reads them, by the names given here.
    const auto superseded = [&](const std::string& payload) {
        return testing::runPython(R"(
import hashlib, json, sys
names = {hashlib.sha256(bytes.fromhex(k)).hexdigest(): n for n, k in zip(["leaked", "older", "backup"], sys.argv[2:])}
print(*[names.get(i, i) for i in json.loads(sys.argv[1]).get("supersedes", [])], end="")
)", shellQuoted(payload) + " " + leaked.publicKeyText() + " " + older.publicKeyText() + " " + backup.publicKeyText()).output;
    };
    const auto keyIdOfText = [](const std::string& publicKey) {
        return testing::runPython("import hashlib, sys; print(hashlib.sha256(bytes.fromhex(sys.argv[1])).hexdigest(), end='')",
                                  publicKey).output;
    };
    const std::string leakedId = keyIdOfText(leaked.publicKeyText());

    CommandOutcome made = delegate(backup, " --supersede " + leaked.publicKeyText());
    ASSERT_EQ(made.exitCode, 0) << errorOutput();
    EXPECT_EQ(superseded(made.output), "leaked");
    made = delegate(backup, "");
    ASSERT_EQ(made.exitCode, 0) << errorOutput();
    EXPECT_EQ(superseded(made.output), "leaked");
    made = delegate(backup, " --supersede " + older.publicKeyText());
    ASSERT_EQ(made.exitCode, 0) << errorOutput();
    EXPECT_EQ(superseded(made.output), "older leaked");
    // Dropped only when named, by key id or public key text.
    made = delegate(backup, " --drop-supersede " + leakedId);
    ASSERT_EQ(made.exitCode, 0) << errorOutput();
    EXPECT_EQ(superseded(made.output), "older");
    made = delegate(backup, " --drop-supersede " + older.publicKeyText());
    ASSERT_EQ(made.exitCode, 0) << errorOutput();
    EXPECT_EQ(made.output.find("supersedes"), std::string::npos) << made.output;

    // Refused with the reason, and nothing written.
    ASSERT_EQ(delegate(leaked, " --supersede " + backup.publicKeyText()).exitCode, 0) << errorOutput();
    const std::string before = testing::readFile(keys);
    struct Case {
        std::string options, message;
    };
    const Case cases[] = {
        {" --drop-supersede " + leakedId, "--drop-supersede " + leakedId + ": the keys document at --out " + keys +
                                              " does not supersede that root"},
        {" --drop-supersede " + leakedId.substr(1), "--drop-supersede " + leakedId.substr(1) + ": not a key id"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(delegate(backup, c.options).exitCode, 1) << c.options;
        EXPECT_NE(errorOutput().find(c.message), std::string::npos) << c.options << ": " << errorOutput();
        EXPECT_EQ(testing::readFile(keys), before) << c.options;
    }
    // A published document that supersedes the very root that signs the next one (a retired root
    // brought out again, or a document that is not the studio's): the root is not named, since no
    // game would accept that, and a note says what a game does with this root's documents.
    made = delegate(backup, "");
    ASSERT_EQ(made.exitCode, 0) << errorOutput();
    EXPECT_EQ(superseded(made.output), "");
    EXPECT_NE(errorOutput().find("release_packer: note: the keys document at --out " + keys + " supersedes the root key " +
                                 backup.pemPath() + ", which signs this one"),
              std::string::npos) << errorOutput();

    // A file at --out that is not a keys document would lose the roots it names: it is not replaced.
    testing::writeFile(keys, "not a keys document");
    EXPECT_EQ(delegate(backup, "").exitCode, 1);
    EXPECT_NE(errorOutput().find("is not a keys document, so the roots it supersedes cannot be carried forward"),
              std::string::npos) << errorOutput();
    EXPECT_EQ(testing::readFile(keys), "not a keys document");
}

// After a rotation the new release key signs the release of the old one again: any key that the
// keys document beside the manifest (or named by --keys) lists may refresh, and only those.
TEST_F(ReleaseSigning, RefreshSignsWithAnyReleaseKeyTheKeysDocumentLists) {
    const testing::OpensslKey root(dir_ / "root.pem"), old(dir_ / "old.pem"), next(dir_ / "next.pem"),
        stranger(dir_ / "stranger.pem");
    const std::string manifest = dir_ / "dist/latest.json", keys = dir_ / "dist/keys.json";
    const auto delegate = [&](const std::vector<const testing::OpensslKey*>& releaseKeys, const std::string& out) {
        std::string arguments = "delegate --root-key " + shellQuoted(root.pemPath()) + " --game tovellark --out " + shellQuoted(out);
        for (const testing::OpensslKey* key : releaseKeys) arguments += " --release-key " + shellQuoted(key->pemPath());
        ASSERT_EQ(packer(arguments).exitCode, 0) << errorOutput();
    };
    const auto refresh = [&](const testing::OpensslKey& key, const std::string& more = "") {
        return packer("refresh --releases " + shellQuoted(releases()) + " --manifest " + shellQuoted(manifest) + " --key " + shellQuoted(key.pemPath()) + more);
    };
    ASSERT_EQ(pack("2.0", dir_ / "dist/t.zip", manifest, old.pemPath()).exitCode, 0) << errorOutput();

    // The old and the new key listed: the new one signs the old one's manifest again.
    delegate({&old, &next}, keys);
    ASSERT_EQ(refresh(next).exitCode, 0) << errorOutput();
    EXPECT_TRUE(opensslVerifies(manifest, next.pemPath()));
    // The new key alone: it refreshes its own manifest; the old key, no longer listed, may not.
    delegate({&next}, keys);
    ASSERT_EQ(refresh(next).exitCode, 0) << errorOutput();
    const std::string signedByNext = testing::readFile(manifest);
    EXPECT_EQ(refresh(old).exitCode, 1);
    EXPECT_NE(errorOutput().find("the keys document does not list the key " + old.pemPath()), std::string::npos)
        << errorOutput();
    EXPECT_EQ(testing::readFile(manifest), signedByNext);

    // A manifest signed by a key that the keys document does not list is not signed again.
    ASSERT_EQ(pack("2.0", dir_ / "dist/t.zip", manifest, stranger.pemPath()).exitCode, 0) << errorOutput();
    EXPECT_EQ(refresh(next).exitCode, 1);
    EXPECT_NE(errorOutput().find("cannot be refreshed: it is signed by no key that the keys document lists"),
              std::string::npos) << errorOutput();

    // --keys names the document elsewhere; one that cannot be read is an error of its own.
    const std::string elsewhere = dir_ / "keys-elsewhere.json";
    delegate({&stranger, &next}, elsewhere);
    ASSERT_EQ(refresh(next, " --keys " + shellQuoted(elsewhere)).exitCode, 0) << errorOutput();
    EXPECT_TRUE(opensslVerifies(manifest, next.pemPath()));
    EXPECT_EQ(refresh(next, " --keys " + shellQuoted(dir_ / "none.json")).exitCode, 1);
    EXPECT_NE(errorOutput().find("none.json"), std::string::npos) << errorOutput();
}

TEST_F(ReleaseSigning, RolloutIsSignedByThePackAndChangedOnlyByARefreshThatGivesOne) {
    const testing::OpensslKey key(dir_ / "release.pem");
    const std::string manifest = dir_ / "dist/latest.json";
    const auto member = [&](const std::string& json) {
        return testing::runPython("import json, sys; print(json.loads(sys.argv[1]).get('rollout'), end='')",
                                  shellQuoted(json)).output;
    };
    // Without --rollout the manifest has no such member, as before.
    ASSERT_EQ(pack("2.0", dir_ / "dist/t.zip", manifest, key.pemPath()).exitCode, 0) << errorOutput();
    EXPECT_EQ(member(testing::payloadOfFile(manifest)), "None");

    ASSERT_EQ(pack("2.0", dir_ / "dist/t.zip", manifest, key.pemPath(), " --rollout 5").exitCode, 0) << errorOutput();
    EXPECT_EQ(member(testing::payloadOfFile(manifest)), "5");
    EXPECT_TRUE(opensslVerifies(manifest, key.pemPath()));
    const std::string refresh = "refresh --releases " + shellQuoted(releases()) + " --manifest " + shellQuoted(manifest) + " --key " + shellQuoted(key.pemPath());
    struct Step {
        std::string options, rollout;
    };
    // A refresh without --rollout keeps the studio's percentage; with it, widens or halts.
    for (const Step& step : {Step{"", "5"}, Step{" --rollout 50", "50"}, Step{"", "50"}, Step{" --rollout 0", "0"},
                             Step{" --rollout 100", "100"}}) {
        const CommandOutcome refreshed = packer(refresh + step.options);
        ASSERT_EQ(refreshed.exitCode, 0) << step.options << errorOutput();
        EXPECT_EQ(member(testing::payloadOfFile(manifest)), step.rollout) << step.options;
        EXPECT_EQ(testing::payloadOfFile(manifest), refreshed.output);
        EXPECT_TRUE(opensslVerifies(manifest, key.pemPath())) << step.options;
    }
}

}  // namespace
}  // namespace tov::gamekit
