// The parsers of the channel's signed files and of the kept state, against Python's base64, json
// and datetime, and against hostile and broken input.

#include <gtest/gtest.h>

#include "gamekit/trust/base64.h"
#include "gamekit/trust/channel_state.h"
#include "gamekit/trust/keys_document.h"
#include "gamekit/trust/manifest_binding.h"
#include "gamekit/trust/signed_envelope.h"
#include "gamekit/trust/utc_time.h"
#include "test_support.h"

namespace tov::gamekit {
namespace {

// Sixty-four 'a' digits then sixty-four '1' digits: 128 hexadecimal digits, the length
// parseKeysDocument asks of each listed key, so parsePublicKey takes it.
const std::string kKeyA = std::string(64, 'a') + std::string(64, '1');
// Sixty-four lower-case hexadecimal digits, the one shape the envelope parser takes for a key id;
// upper case is refused below.
const std::string kKeyId = std::string(64, 'c');

// Encoding is checked byte for byte against Python's base64 module; decoding must invert it and
// must refuse every text that is not exactly what an encoder writes.
TEST(Base64, AgreesWithPythonAndTakesOnlyTheCanonicalText) {
    std::string bytes;
    // The step of 37 plus 11, taken modulo 256, spreads the bytes over the whole range, so
    // non-ASCII and high bytes are covered, not only letters.
    for (int i = 0; i < 300; ++i) bytes += char((i * 37 + 11) & 0xff);
    testing::TempDir dir;
    // Lengths 0 to 5 give remainders 0, 1 and 2 modulo 3, so no padding, one '=' and two '=' each
    // appear twice; 0 checks that empty bytes encode to empty text and back; 299 and 300 cover
    // long input ending in each remainder.
    for (std::size_t length : {0u, 1u, 2u, 3u, 4u, 5u, 299u, 300u}) {
        testing::writeFile(dir / "bytes", bytes.substr(0, length));
        // Python reads the bytes from a file, not from argv, so zero bytes and high bytes reach it
        // unchanged; end='' keeps a line end out of the compared text.
        const std::string python =
            testing::runPython("import base64, sys; print(base64.b64encode(open(sys.argv[1], 'rb').read()).decode(), end='')",
                               testing::shellQuoted(dir / "bytes"))
                .output;
        // `<< length` names the failing prefix length in the test output.
        EXPECT_EQ(encodeBase64(bytes.substr(0, length)), python) << length;
        // Decoding Python's text, not our own, shows that the two sides agree in both directions.
        EXPECT_EQ(decodeBase64(python), bytes.substr(0, length)) << length;
    }
    // Each text breaks the canonical form in one way: missing or short padding, non-zero bits
    // after the last byte, text after the padding, a blank or line end, too much padding, a line
    // break inside, the URL-safe alphabet, or padding in the middle.
    for (const char* text : {"QQ", "QQ=", "QR==", "QUI=x", "QU I=", "QUI=\n", "Q===", "====", "QUJD\nREVG", "QUJD-_==",
                             "QQ==QQ=="}) {
        // Result converts to false on refusal, so EXPECT_FALSE checks only that the text is
        // refused, not the reason.
        EXPECT_FALSE(decodeBase64(text)) << text;
    }
}

// Only the form YYYY-MM-DDTHH:MM:SSZ is read, and its seconds must equal calendar.timegm of the
// same text.
TEST(UtcTime, ReadsTheOneFormAndAgreesWithPython) {
    // The epoch, a leap day in a year divisible by 400, an ordinary date, and the last second of
    // year 9999 as the upper end.
    for (const char* text : {"1970-01-01T00:00:00Z", "2000-02-29T23:59:59Z", "2026-12-15T12:00:00Z", "9999-12-31T23:59:59Z"}) {
        Result<UtcSeconds> seconds = parseUtcTime(text);
        ASSERT_TRUE(seconds) << text;
        const std::string python = testing::runPython(
            "import calendar, datetime, sys; print(calendar.timegm(datetime.datetime.strptime(sys.argv[1], '%Y-%m-%dT%H:%M:%SZ').timetuple()), end='')",
            text).output;
        EXPECT_EQ(std::to_string(*seconds), python) << text;
        // utcTimeText must give back the exact text parsed, so the two functions round-trip on
        // every accepted value.
        EXPECT_EQ(utcTimeText(*seconds), text);
    }
    // Refused: 29 February in 2026 (not a leap year) and in 2100 (divisible by 100 but not by
    // 400), month 13, hour 24, second 60 (no leap seconds), a blank for 'T', no 'Z', an offset
    // instead of 'Z', a time before the epoch, lower-case letters, a signed year, and empty text.
    for (const char* text : {"2026-02-29T00:00:00Z", "2100-02-29T00:00:00Z", "2026-13-01T00:00:00Z", "2026-12-15T24:00:00Z",
                             "2026-12-15T12:00:60Z", "2026-12-15 12:00:00Z", "2026-12-15T12:00:00", "2026-12-15T12:00:00+00:00",
                             "1969-12-31T23:59:59Z", "2026-12-15t12:00:00z", "+026-12-15T12:00:00Z", ""}) {
        EXPECT_FALSE(parseUtcTime(text)) << text;
    }
}

// The payload carries its own bytes, and each signature is a key id with its signature bytes; the
// write and read must keep both exactly.
TEST(SignedEnvelope, ReadsWhatItWritesAndRefusesBrokenEnvelopes) {
    // The explicit length 11 keeps the zero byte and the 0xff byte inside the payload; built from
    // the literal alone, the string would stop at the zero byte.
    const SignedEnvelope envelope{std::string("{\"x\": 1}\n\0\xff", 11), {{kKeyId, "DER1"}, {std::string(64, 'd'), "DER2"}}};
    // signedEnvelopeJson base64-encodes the payload, so bytes that are not valid UTF-8 survive
    // inside the JSON.
    const std::string json = signedEnvelopeJson(envelope);
    Result<SignedEnvelope> read = parseSignedEnvelope(json);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->payload, envelope.payload);
    ASSERT_EQ(read->signatures.size(), 2u);
    EXPECT_EQ(read->signatures[1].keyId, std::string(64, 'd'));
    EXPECT_EQ(read->signatures[1].signature, "DER2");

    // One well-formed signature entry, reused so that each case below breaks only the member it
    // names.
    const std::string sig = "{\"key\":\"" + kKeyId + "\",\"signature\":\"AA==\"}";
    std::string nine;
    // Nine entries joined by commas: one more than the eight the parser takes.
    for (int i = 0; i < 9; ++i) nine += (i ? "," : "") + sig;
    struct Case {
        std::string json, message;
    };
    // The messages are prefixes of the error text; a longer text may add detail, such as the key
    // id that was refused.
    const Case cases[] = {
        {"", "envelope is not JSON"},
        {"[]", "envelope is not a JSON object"},
        {"{\"signatures\":[" + sig + "]}", "envelope has no \"signed\""},
        {"{\"signed\":\"AA==\"}", "envelope has no \"signatures\""},
        {"{\"signed\":\"AA==\",\"signatures\":[]}", "envelope holds no signature"},
        {"{\"signed\":\"AA==\",\"signed\":\"AA==\",\"signatures\":[" + sig + "]}", "envelope gives \"signed\" twice"},
        {"{\"signed\":\"A A=\",\"signatures\":[" + sig + "]}", "envelope \"signed\" is not base64"},
        {"{\"signed\":1,\"signatures\":[" + sig + "]}", "envelope \"signed\" is not a string"},
        {"{\"signed\":\"AA==\",\"signatures\":{}}", "envelope \"signatures\" is not an array"},
        {"{\"signed\":\"AA==\",\"signatures\":[" + sig + ",]}", "envelope is not JSON"},
        {"{\"signed\":\"AA==\",\"signatures\":[" + nine + "]}", "envelope has more than 8 signatures"},
        {"{\"signed\":\"AA==\",\"signatures\":[{\"key\":\"" + std::string(64, 'C') + "\",\"signature\":\"AA==\"}]}",
         "envelope key id \"" + std::string(64, 'C') + "\" is not 64 lower-case hexadecimal digits"},
        {"{\"signed\":\"AA==\",\"signatures\":[{\"key\":\"" + kKeyId + "\"}]}", "envelope has a signature without \"signature\""},
        {"{\"signed\":\"AA==\",\"signatures\":[[]]}", "envelope is not a JSON object"},
    };
    // The same check serves every case: the envelope is refused, and the error starts with the
    // case's message.
    for (const Case& c : cases) {
        Result<SignedEnvelope> refused = parseSignedEnvelope(c.json);
        ASSERT_FALSE(refused) << c.json;
        // The full error text is printed on a mismatch, so a wrong message can be read straight
        // from the test output.
        EXPECT_EQ(refused.error().text().substr(0, c.message.size()), c.message) << c.json << ": " << refused.error().text();
    }
}

// The keys document names the game, a version, an expiry, the listed release keys and, optionally,
// the superseded roots.
TEST(KeysDocument, ReadsWhatThePackerWritesAndRefusesBrokenDocuments) {
    // 18446744073709551615 is 2^64-1, the largest version the parser takes, so the round trip must
    // hold the number without loss.
    KeysDocument document{"tovellark", 18446744073709551615u, *parseUtcTime("2027-12-15T12:00:00Z"), {}};
    document.keys.push_back(*parsePublicKey(kKeyA));
    // The same writer that the packer uses produces the text read back here.
    const std::string json = keysDocumentJson(document);
    Result<KeysDocument> read = parseKeysDocument(json);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->game, "tovellark");
    EXPECT_EQ(read->version, 18446744073709551615u);
    EXPECT_EQ(read->expires, document.expires);
    // The key list must compare equal after its trip through JSON.
    EXPECT_EQ(read->keys, document.keys);
    // Python reads it as the same JSON.
    EXPECT_EQ(testing::runPython("import json, sys; d = json.loads(sys.argv[1]); print(d['version'], d['keys'][0], end='')",
                                 testing::shellQuoted(json)).output,
              "18446744073709551615 " + kKeyA);
    // An empty supersedes list writes no member at all, so documents without superseded roots keep
    // the plain form.
    EXPECT_EQ(json.find("supersedes"), std::string::npos) << "written only when it names a root";
    // The roots that the signing root supersedes, by key id.
    document.supersedes = {std::string(64, 'a'), std::string(64, '0')};
    // The second round trip shows that "supersedes" is written once it is non-empty, keeping its
    // order.
    read = parseKeysDocument(keysDocumentJson(document));
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->supersedes, document.supersedes);
    EXPECT_EQ(testing::runPython("import json, sys; print(','.join(json.loads(sys.argv[1])['supersedes']), end='')",
                                 testing::shellQuoted(keysDocumentJson(document))).output,
              std::string(64, 'a') + "," + std::string(64, '0'));

    // One listed key as a quoted JSON string, for the cases below.
    const std::string key = "\"" + kKeyA + "\"";
    // Wraps member text in braces, so each case writes only its members.
    const auto doc = [](const std::string& members) { return "{" + members + "}"; };
    const std::string good = "\"game\":\"g\",\"version\":1,\"expires\":\"2027-01-01T00:00:00Z\"";
    std::string seventeen;
    // Seventeen copies of one key, one more than the sixteen a document may list; the count is
    // reported before any other check on the keys.
    for (int i = 0; i < 17; ++i) seventeen += (i ? "," : "") + key;
    std::string nineIds;
    // Nine copies of one id, one above the limit of eight superseded roots, so the count check
    // gives the error.
    for (int i = 0; i < 9; ++i) nineIds += (i ? ",\"" : "\"") + std::string(64, 'a') + "\"";
    struct Case {
        std::string json, message;
    };
    // As for envelopes, each message is a prefix of the refusal text and each case breaks one
    // member.
    const Case cases[] = {
        {"{", "keys document is not JSON"},
        {doc(good), "keys document has no \"keys\""},
        {doc(good + ",\"keys\":[]"), "keys document lists no key"},
        {doc(good + ",\"keys\":[" + seventeen + "]"), "keys document lists more than 16 keys"},
        {doc(good + ",\"keys\":[\"" + kKeyA.substr(1) + "\"]"), "keys document lists a key that is not 128 hexadecimal digits"},
        {doc(good + ",\"keys\":[1]"), "keys document \"keys\" is not a string"},
        {doc(good + ",\"keys\":" + key), "keys document \"keys\" is not an array"},
        {doc("\"game\":\"\",\"version\":1,\"expires\":\"2027-01-01T00:00:00Z\",\"keys\":[" + key + "]"), "keys document names no game"},
        {doc("\"game\":\"g\",\"version\":18446744073709551616,\"expires\":\"2027-01-01T00:00:00Z\",\"keys\":[" + key + "]"),
         "keys document \"version\" is not a whole number from 0 to 2^64-1"},
        {doc("\"game\":\"g\",\"version\":1.0,\"expires\":\"2027-01-01T00:00:00Z\",\"keys\":[" + key + "]"),
         "keys document \"version\" is not a whole number"},
        {doc("\"game\":\"g\",\"version\":1,\"expires\":\"2027-01-01\",\"keys\":[" + key + "]"),
         "keys document's \"expires\": time \"2027-01-01\" is not UTC"},
        {doc(good + ",\"keys\":[" + key + "],\"game\":\"h\""), "keys document gives \"game\" twice"},
        {doc(good + ",\"keys\":[" + key + "],\"supersedes\":[\"" + std::string(64, 'A') + "\"]"),
         "keys document supersedes a root that is not a key id"},
        {doc(good + ",\"keys\":[" + key + "],\"supersedes\":\"" + std::string(64, 'a') + "\""),
         "keys document \"supersedes\" is not an array"},
        {doc(good + ",\"keys\":[" + key + "],\"supersedes\":[" + nineIds + "]"), "keys document supersedes more than 8 roots"},
    };
    // Each broken document must be refused with an error that begins with its message.
    for (const Case& c : cases) {
        Result<KeysDocument> refused = parseKeysDocument(c.json);
        ASSERT_FALSE(refused) << c.json;
        EXPECT_EQ(refused.error().text().substr(0, c.message.size()), c.message) << c.json << ": " << refused.error().text();
    }
}

// The binding members are read from a payload that also holds the release's own members, such as
// "version", which parseManifestBinding passes over.
TEST(ManifestBinding, ReadsTheFourMembersBesideTheRelease) {
    // A channel name with Cyrillic letters, a blank and quotes checks the writer's escaping;
    // std::nullopt leaves the rollout out.
    const ManifestBinding binding{"tovellark", "бета \"1\"", 42, *parseUtcTime("2026-12-22T12:00:00Z"), std::nullopt};
    // manifestBindingLines writes indented lines, each ending in a comma, so the release's own
    // members can follow them inside one object.
    const std::string payload = "{\n" + manifestBindingLines(binding) + "  \"version\": \"2.0\"\n}\n";
    Result<ManifestBinding> read = parseManifestBinding(payload);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->channel, binding.channel);
    EXPECT_EQ(read->sequence, 42u);
    EXPECT_EQ(read->expires, binding.expires);
    // Python must read the escaped channel back as the same text, with the quotes and Cyrillic
    // letters intact.
    EXPECT_EQ(testing::runPython("import json, sys; d = json.loads(sys.argv[1]); print(d['channel'], d['sequence'], end='')",
                                 testing::shellQuoted(payload)).output,
              "бета \"1\" 42");
    // An empty channel is refused even when every other member is well-formed.
    EXPECT_EQ(parseManifestBinding("{\"game\":\"g\",\"channel\":\"\",\"sequence\":1,\"expires\":\"2027-01-01T00:00:00Z\"}")
                  .error().text(), "manifest names no channel");
}

// A rollout must be a whole JSON number from 0 to 100; a missing member means no rollout, and
// every other form refuses the whole manifest.
TEST(ManifestBinding, ARolloutIsAWholePercentageOrTheManifestIsRefused) {
    // A well-formed binding without its closing brace; each case appends its member and then the
    // brace.
    const std::string head = "{\"game\":\"g\",\"channel\":\"c\",\"sequence\":1,\"expires\":\"2027-01-01T00:00:00Z\"";
    struct Case {
        std::string member;  // appended to the binding
        std::optional<unsigned> rollout;
        std::string error;   // empty: read
    };
    // The cases show that 0 and 100 are both read; that -1, 50.5 and 5e1 fail the whole-number
    // check before the range check; and that text or null is not a number at all.
    const Case cases[] = {
        {"", std::nullopt, ""},
        {",\"rollout\":0", 0, ""},
        {",\"rollout\":5", 5, ""},
        {",\"rollout\":100", 100, ""},
        {",\"rollout\":101", std::nullopt, "manifest's \"rollout\" is not a percentage from 0 to 100: 101"},
        {",\"rollout\":18446744073709551616", std::nullopt, "is not a whole number from 0 to 2^64-1"},
        {",\"rollout\":-1", std::nullopt, "is not a whole number from 0 to 2^64-1: -1"},
        {",\"rollout\":50.5", std::nullopt, "is not a whole number from 0 to 2^64-1: 50.5"},
        {",\"rollout\":5e1", std::nullopt, "is not a whole number from 0 to 2^64-1: 5e1"},
        {",\"rollout\":\"50\"", std::nullopt, "\"rollout\" is not a number"},
        {",\"rollout\":null", std::nullopt, "\"rollout\" is not a number"},
        {",\"rollout\":50,\"rollout\":50", std::nullopt, "gives \"rollout\" twice"},
    };
    // A case with an empty error must be read with the rollout it names, and any other case must
    // be refused with that text somewhere in the error.
    for (const Case& c : cases) {
        Result<ManifestBinding> read = parseManifestBinding(head + c.member + "}");
        if (c.error.empty()) {
            ASSERT_TRUE(read) << c.member << ": " << read.error().text();
            EXPECT_EQ(read->rollout, c.rollout) << c.member;
        } else {
            ASSERT_FALSE(read) << c.member;
            // find, not a prefix, because the error text leads with the manifest's context before
            // naming the member.
            EXPECT_NE(read.error().text().find(c.error), std::string::npos) << c.member << ": " << read.error().text();
        }
    }
    // Written right after the expiry, and read back by Python's json as the same number.
    ManifestBinding staged{"g", "c", 7, *parseUtcTime("2027-01-01T00:00:00Z"), 25};
    // The writer places "rollout" right after "expires" whenever it holds a value.
    const std::string lines = manifestBindingLines(staged);
    // The exact line text shows the member's place, its two-space indent and its trailing comma.
    EXPECT_NE(lines.find("\"expires\": \"2027-01-01T00:00:00Z\",\n  \"rollout\": 25,\n"), std::string::npos) << lines;
    EXPECT_EQ(testing::runPython("import json, sys; print(json.loads(sys.argv[1])['rollout'], end='')",
                                 testing::shellQuoted("{\n" + lines + "  \"version\": \"2.0\"\n}\n")).output, "25");
    // Reset to nullopt, the rollout must vanish from the written lines.
    staged.rollout.reset();
    EXPECT_EQ(manifestBindingLines(staged).find("rollout"), std::string::npos);
}

// The channel state keeps the keys floor and its signer, the superseded roots, and per channel a
// sequence floor, the payload hash, the signer and any co-signers.
TEST(ChannelState, ReadsWhatItWritesAndCallsAnythingElseDamaged) {
    ChannelState state;
    state.keysVersion = 7;
    state.keysSigner = std::string(64, 'c');
    state.supersededRoots = {std::string(64, '0'), std::string(64, '1')};
    // Each channel record holds a sequence, a sha256, the signer's key id and a list of co-signer
    // ids.
    state.channels["stable"] = {12, std::string(64, 'a'), std::string(64, 'd'), {std::string(64, 'e'), std::string(64, 'f')}};
    // The largest sequence 2^64-1 with an empty signer and no co-signers must also round-trip.
    state.channels["бета"] = {18446744073709551615u, std::string(64, 'b'), ""};
    Result<ChannelState> read = parseChannelState(channelStateJson(state));
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, state);
    // A file written before the signers were kept is read with none.
    read = parseChannelState("{\"keys_version\":7,\"channels\":{\"stable\":{\"sequence\":12,\"sha256\":\"" +
                             std::string(64, 'a') + "\"}}}\n");
    // Members missing from an older file are read as empty, not as damage.
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->keysSigner, "");
    // The record compares equal to one with an empty signer and no co-signers.
    EXPECT_EQ(read->channels["stable"], (ChannelRecord{12, std::string(64, 'a'), ""}));

    // An empty folder has no state file yet.
    testing::TempDir folder;
    // A missing file is no error: it reads as a default state with no floors.
    Result<ChannelState> none = readChannelState(folder.path());
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, ChannelState());
    // writeChannelState converts to false on success, so ASSERT_FALSE checks that the write went
    // through.
    ASSERT_FALSE(writeChannelState(folder.path(), state));
    EXPECT_EQ(*readChannelState(folder.path()), state);
    // Each text breaks the file in one way: empty, cut short, no keys_version, a channel without
    // sha256, a short sha256, a bad keys_signer, superseded_roots not an array, or a co-signer id
    // that is not a key id.
    for (const std::string& damaged : {std::string(), std::string("{\"keys_version\":7"), std::string("{\"channels\":{}}"),
                                       std::string("{\"keys_version\":7,\"channels\":{\"s\":{\"sequence\":1}}}"),
                                       std::string("{\"keys_version\":7,\"channels\":{\"s\":{\"sequence\":1,\"sha256\":\"AB\"}}}"),
                                       std::string("{\"keys_version\":7,\"keys_signer\":\"AB\",\"channels\":{}}"),
                                       std::string("{\"keys_version\":7,\"superseded_roots\":\"\",\"channels\":{}}"),
                                       "{\"keys_version\":7,\"channels\":{\"s\":{\"sequence\":1,\"sha256\":\"" +
                                           std::string(64, 'a') + "\",\"cosigners\":[\"AB\"]}}}"}) {
        // Each damaged text replaces the file that writeChannelState wrote, under the same name.
        testing::writeFile(folder / std::string(kChannelStateFileName), damaged);
        Result<ChannelState> refused = readChannelState(folder.path());
        ASSERT_FALSE(refused) << damaged;
        // Every fault is reported with the same words "is damaged", whatever its detail.
        EXPECT_NE(refused.error().text().find("is damaged"), std::string::npos) << refused.error().text();
    }
}

}  // namespace
}  // namespace tov::gamekit
