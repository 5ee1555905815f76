/*
 * Verifies with CNG. The DER signature is turned into the raw r and s that BCryptVerifySignature
 * takes, and the public key is imported as an ECC public blob. The message is hashed with Sha256,
 * and the digest is checked against the signature. The key is declared after ownedAlgorithm, so it
 * is destroyed before the algorithm handle it was imported from.
 */
#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <vector>

#include "gamekit/platform/cng_handles.h"
#include "gamekit/trust/sha256.h"
#include "gamekit/trust/signature_check.h"

namespace tov::gamekit {
namespace {

// CNG's answer for a signature that does not belong to the message and key.
constexpr NTSTATUS kStatusInvalidSignature = NTSTATUS(0xC000A000L);

Result<UniqueKey> importPublicKey(BCRYPT_ALG_HANDLE algorithm, const P256PublicKey& publicKey) {
    // The blob is the BCRYPT_ECCKEY_BLOB header (magic and coordinate size) followed directly by X
    // then Y.
    std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + publicKey.size());
    BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, ULONG(kP256CoordinateBytes)};
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, publicKey.data(), publicKey.size());
    BCRYPT_KEY_HANDLE key = nullptr;
    const NTSTATUS status = BCryptImportKeyPair(algorithm, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, blob.data(),
                                                ULONG(blob.size()), 0);
    if (!BCRYPT_SUCCESS(status)) {
        return Error::wrapping("public key is not a point of P-256", cngError("BCryptImportKeyPair", status));
    }
    return UniqueKey(key);
}

}  // namespace

Error verifySignature(std::string_view message, std::string_view derSignature, const P256PublicKey& publicKey) {
    Result<P256RawSignature> signature = rawSignatureFromDer(derSignature);
    if (!signature) return signature.error();

    BCRYPT_ALG_HANDLE algorithm = nullptr;
    // A provider is opened and closed on every verification; nothing is kept between calls.
    NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) return cngError("BCryptOpenAlgorithmProvider(ECDSA_P256)", status);
    const UniqueAlgorithm ownedAlgorithm(algorithm);
    Result<UniqueKey> key = importPublicKey(algorithm, publicKey);
    if (!key) return key.error();

    // CNG verifies a digest, not a message, so the message is hashed here first; a hash failure
    // stops before verification.
    Sha256 hash;
    hash.update(message);
    Sha256Digest digest = hash.finish();
    if (hash.failure()) return hash.failure();
    status = BCryptVerifySignature(key->get(), nullptr, digest.data(), ULONG(digest.size()), signature->data(),
                                   ULONG(signature->size()), 0);
    // Only this status counts as a mismatch; any other failure is reported as CNG's own error with
    // its status.
    if (status == kStatusInvalidSignature) return Error(std::string(kSignatureMismatch));
    if (!BCRYPT_SUCCESS(status)) return cngError("BCryptVerifySignature", status);
    return {};
}

}  // namespace tov::gamekit
