// A check whose own settings cannot be used fails before anything is fetched, with the kind
// invalidInput, so that a game (and the C interface's code) tells its own fault from the server's.

#include <gtest/gtest.h>

#include "gamekit/update/check_settings.h"
#include "openssl_cli.h"

namespace tov::gamekit {
namespace {

TEST(CheckSettings, EachUnusableSettingIsInvalidInputWithItsText) {
    testing::TempDir keys;
    // A freshly made OpenSSL public key serves as the one valid root key in the good check and in
    // every case that does not test the keys.
    const std::string root = testing::OpensslKey(keys / "root.pem").publicKeyText();
    const UpdateCheck good{"https://cdn.example.com/tovellark/latest.json", "1.0", {root}, "tovellark", "stable",
                           keys.path()};
    // A false Error means the settings are usable; the good check must pass so that each case
    // below fails only from the one field it changes.
    EXPECT_FALSE(checkSettingsOf(good));

    // Keeps a 128-character key but makes its last digit a g, so only the hexadecimal test can
    // refuse it.
    const std::string notHex = root.substr(0, 127) + "g";
    const struct {
        const char* what;
        UpdateCheck check;
        std::string textStart;
    } cases[] = {
        {"ftp URL", {"ftp://cdn.example.com/latest.json", "1.0", {root}, "tovellark", "stable", keys.path()},
         "manifest URL refused: not an http or https URL"},
        {"URL without server", {"https:///latest.json", "1.0", {root}, "tovellark", "stable", keys.path()},
         "manifest URL refused: URL names no server"},
        {"no root key", {good.manifestUrl, "1.0", {}, "tovellark", "stable", keys.path()}, "the game holds no root key"},
        {"short root key", {good.manifestUrl, "1.0", {root, root.substr(2)}, "tovellark", "stable", keys.path()},
         "the game's root public key is not 128 hexadecimal digits"},
        {"root key with a letter past f", {good.manifestUrl, "1.0", {notHex}, "tovellark", "stable", keys.path()},
         "the game's root public key is not 128 hexadecimal digits"},
        {"no game id", {good.manifestUrl, "1.0", {root}, "", "stable", keys.path()}, "the game names no game id"},
        {"no channel", {good.manifestUrl, "1.0", {root}, "tovellark", "", keys.path()}, "the game names no channel"},
    };
    // The short-key case holds a good key beside a shortened one, so a single bad key among
    // several is enough to refuse the settings.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Error error = checkSettingsOf(c.check);
        ASSERT_TRUE(error);
        EXPECT_EQ(error.kind(), ErrorKind::invalidInput);
        // rfind at position 0 tests only that the text starts with the expected words, so detail
        // after them may vary.
        EXPECT_EQ(error.text().rfind(c.textStart, 0), 0u) << error.text();
    }
}

}  // namespace
}  // namespace tov::gamekit
