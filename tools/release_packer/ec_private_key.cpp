/*
 * Reads an unencrypted P-256 private key from PEM text and writes one back as PEM.
 * parsePrivateKeyPem refuses encrypted keys. It then takes an "EC PRIVATE KEY" block through
 * parseSec1, or a "PRIVATE KEY" block through parsePkcs8. parsePkcs8 checks the algorithm and
 * curve and hands its inner bytes to parseSec1. privateKeyPem encodes the secret d and the
 * uncompressed point the other way, in the SEC 1 form that parseSec1 accepts.
 */
#include "release_packer/ec_private_key.h"

#include <algorithm>

#include "gamekit/trust/der.h"
#include "release_packer/pem.h"

namespace tov::packer {
namespace {

namespace der = gamekit::der;

// Object identifiers, as their DER content bytes.
constexpr std::string_view kPrime256v1 = "\x2a\x86\x48\xce\x3d\x03\x01\x07";  // 1.2.840.10045.3.1.7
constexpr std::string_view kEcPublicKey = "\x2a\x86\x48\xce\x3d\x02\x01";      // 1.2.840.10045.2.1
// Labels passed to pemBlock and pemArmour.
constexpr std::string_view kSec1Label = "EC PRIVATE KEY";
constexpr std::string_view kPkcs8Label = "PRIVATE KEY";
constexpr std::string_view kEncryptedPkcs8Label = "ENCRYPTED PRIVATE KEY";
// A header line of the older PEM encryption. It sits inside a block whose label alone does not
// show that the block is encrypted.
constexpr std::string_view kEncryptedPemHeader = "Proc-Type: 4,ENCRYPTED";
// Versions of the two structures.
constexpr std::string_view kSec1Version = "\x01";
// PKCS #8 (RFC 5208) is version 0; openssl reads version 1 (RFC 5958's OneAsymmetricKey) the same
// way, though not the public key that such a key may carry after the private one.
constexpr std::string_view kPkcs8Version = std::string_view("\x00", 1);
constexpr std::string_view kOneAsymmetricKeyVersion = "\x01";
// A BIT STRING of a whole number of bytes starts with zero unused bits; the point then with 0x04.
constexpr std::string_view kUncompressedPointPrefix = std::string_view("\x00\x04", 2);

const Error& brokenKey() {
    // One shared error for every structural failure, so callers see the same text whichever field
    // was wrong.
    static const Error error("private key is not a readable P-256 key in DER form");
    return error;
}

// SEC 1 ECPrivateKey; `curveKnown` when the surrounding PKCS #8 already named P-256.
Result<P256PrivateKey> parseSec1(std::string_view bytes, bool curveKnown) {
    der::Reader outer(bytes);
    const auto sequence = outer.read(der::kSequence);
    // The whole input must be exactly one SEQUENCE; trailing bytes are refused.
    if (!sequence || !outer.finished()) return brokenKey();
    der::Reader fields(*sequence);
    const auto version = fields.read(der::kInteger);
    const auto secret = version ? fields.read(der::kOctetString) : std::nullopt;
    // The version is compared only once the secret is read, so a missing field and a wrong version
    // give the same error.
    if (!secret || *version != kSec1Version) return brokenKey();
    bool curveNamed = curveKnown;
    // These are the optional [0] parameters. When present, they must hold exactly the P-256
    // identifier, even if PKCS #8 already named the curve.
    if (const auto parameters = fields.read(der::kExplicit0)) {
        der::Reader curve(*parameters);
        const auto oid = curve.read(der::kObjectIdentifier);
        if (!oid || !curve.finished()) return brokenKey();
        if (*oid != kPrime256v1) return Error("private key is not on the P-256 curve (prime256v1)");
        curveNamed = true;
    }
    const auto publicPart = fields.read(der::kExplicit1);
    // Nothing may remain after the optional [1] field.
    if (!fields.finished()) return brokenKey();
    if (!curveNamed) return Error("private key does not name its curve");
    // The public key is required because key.publicKey is filled only from it.
    if (!publicPart) return Error("private key holds no public key; make it with openssl ecparam -genkey");
    der::Reader point(*publicPart);
    const auto bits = point.read(der::kBitString);
    if (!bits || !point.finished()) return brokenKey();

    P256PrivateKey key;
    // SEC 1 writes the secret at the curve's full width; openssl reads it as a number, so a writer
    // that dropped leading zero bytes (or added some) is read the same way here.
    std::string_view digits = *secret;
    while (!digits.empty() && digits.front() == '\0') digits.remove_prefix(1);
    // An all-zero secret leaves no digits and is refused, as is a secret wider than d.
    if (digits.empty() || digits.size() > key.d.size()) return brokenKey();
    // The bit string must be the two prefix bytes followed by exactly key.publicKey.size() bytes.
    // With a 64-byte point that is 66 bytes in all.
    if (bits->size() != kUncompressedPointPrefix.size() + key.publicKey.size() ||
        bits->substr(0, kUncompressedPointPrefix.size()) != kUncompressedPointPrefix) {
        return Error("private key's public point is not in the uncompressed form");
    }
    // The secret is right-aligned: with a 32-byte d, a 31-byte secret fills indexes 1 to 31.
    std::copy(digits.begin(), digits.end(), key.d.begin() + (key.d.size() - digits.size()));
    std::copy(bits->begin() + kUncompressedPointPrefix.size(), bits->end(), key.publicKey.begin());
    return key;
}

Result<P256PrivateKey> parsePkcs8(std::string_view bytes) {
    der::Reader outer(bytes);
    const auto sequence = outer.read(der::kSequence);
    if (!sequence || !outer.finished()) return brokenKey();
    der::Reader fields(*sequence);
    const auto version = fields.read(der::kInteger);
    const auto algorithm = version ? fields.read(der::kSequence) : std::nullopt;
    const auto inner = algorithm ? fields.read(der::kOctetString) : std::nullopt;
    // Versions 0 and 1 both pass. The version is checked only after the algorithm and the inner
    // octet string have been read.
    if (!inner || (*version != kPkcs8Version && *version != kOneAsymmetricKeyVersion)) return brokenKey();
    // The result is dropped; this read only steps over attributes when they are present.
    fields.read(der::kExplicit0);  // attributes, which say nothing about the key
    if (!fields.finished()) return brokenKey();
    der::Reader identifiers(*algorithm);
    const auto type = identifiers.read(der::kObjectIdentifier);
    const auto curve = type ? identifiers.read(der::kObjectIdentifier) : std::nullopt;
    if (!type || *type != kEcPublicKey) return Error("private key is not an elliptic-curve key");
    if (!curve || *curve != kPrime256v1) return Error("private key is not on the P-256 curve (prime256v1)");
    // The curve came from the algorithm identifier, so the inner SEC 1 key may leave out its [0]
    // parameters.
    return parseSec1(*inner, true);
}

}  // namespace

Result<P256PrivateKey> parsePrivateKeyPem(std::string_view pemText) {
    // Encryption is checked first because an encrypted block would otherwise fail as broken DER or
    // not be found at all.
    if (pemText.find(kEncryptedPemHeader) != std::string_view::npos ||
        pemText.find("-----BEGIN " + std::string(kEncryptedPkcs8Label) + "-----") != std::string_view::npos) {
        return Error("private key is encrypted; the packer takes an unencrypted key");
    }
    // A SEC 1 block is tried before PKCS #8 when the text holds both.
    if (const auto sec1 = pemBlock(pemText, kSec1Label)) return parseSec1(*sec1, false);
    if (const auto pkcs8 = pemBlock(pemText, kPkcs8Label)) return parsePkcs8(*pkcs8);
    return Error("no private key found: expected a PEM block \"EC PRIVATE KEY\" or \"PRIVATE KEY\"");
}

std::string privateKeyPem(const P256PrivateKey& key) {
    const std::string_view secret(reinterpret_cast<const char*>(key.d.data()), key.d.size());
    const std::string_view point(reinterpret_cast<const char*>(key.publicKey.data()), key.publicKey.size());
    // The output is always version 1, with a full-width d, the P-256 identifier in [0] and the
    // point in [1]. So the result passes parseSec1 on its own.
    const std::string body = der::element(der::kInteger, kSec1Version) + der::element(der::kOctetString, secret) +
                             der::element(der::kExplicit0, der::element(der::kObjectIdentifier, kPrime256v1)) +
                             der::element(der::kExplicit1, der::element(der::kBitString,
                                                                        std::string(kUncompressedPointPrefix) +
                                                                            std::string(point)));
    // The fields are wrapped in one SEQUENCE before the PEM armour.
    return pemArmour(kSec1Label, der::element(der::kSequence, body));
}

}  // namespace tov::packer
