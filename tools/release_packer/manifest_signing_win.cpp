// Signing with the system's CNG, for the packer on a Windows build machine. The PEM and DER
// around the numbers are read and written by ec_private_key.cpp; CNG does the cryptography.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gamekit/platform/cng_handles.h"
#include "gamekit/trust/sha256.h"
#include "release_packer/ec_private_key.h"
#include "release_packer/manifest_signing.h"

namespace tov::packer {
namespace {

using gamekit::cngError;
using gamekit::kP256CoordinateBytes;
using gamekit::UniqueAlgorithm;
using gamekit::UniqueKey;

// The key size in bits that BCryptGenerateKeyPair takes for the P-256 provider.
constexpr ULONG kP256Bits = 256;

// Opens CNG's ECDSA P-256 provider; the handle is closed when the returned UniqueAlgorithm is
// destroyed.
Result<UniqueAlgorithm> openEcdsaP256() {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    const NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) return cngError("BCryptOpenAlgorithmProvider(ECDSA_P256)", status);
    return UniqueAlgorithm(algorithm);
}

// BCRYPT_ECCPRIVATE_BLOB: the header, then X, Y and d.
std::vector<UCHAR> privateBlob(const P256PrivateKey& key) {
    // Sized for the header, then publicKey (X and Y), then d. The header's cbKey is the length of
    // one coordinate, not of the whole blob.
    std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + key.publicKey.size() + key.d.size());
    const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PRIVATE_P256_MAGIC, ULONG(kP256CoordinateBytes)};
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, key.publicKey.data(), key.publicKey.size());
    std::memcpy(blob.data() + sizeof header + key.publicKey.size(), key.d.data(), key.d.size());
    return blob;
}

}  // namespace

Result<KeyPair> generateKeyPair() {
    Result<UniqueAlgorithm> algorithm = openEcdsaP256();
    if (!algorithm) return algorithm.error();
    BCRYPT_KEY_HANDLE handle = nullptr;
    // CNG needs BCryptFinalizeKeyPair after generation before the key can be exported.
    NTSTATUS status = BCryptGenerateKeyPair(algorithm->get(), &handle, kP256Bits, 0);
    if (!BCRYPT_SUCCESS(status)) return cngError("BCryptGenerateKeyPair", status);
    const UniqueKey key(handle);
    status = BCryptFinalizeKeyPair(key.get(), 0);
    if (!BCRYPT_SUCCESS(status)) return cngError("BCryptFinalizeKeyPair", status);

    P256PrivateKey numbers;
    // The buffer is sized exactly for a P-256 private blob, so a successful export must fill it
    // completely; any other written length is refused below.
    std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + numbers.publicKey.size() + numbers.d.size());
    ULONG written = 0;
    status = BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.data(), ULONG(blob.size()), &written, 0);
    if (!BCRYPT_SUCCESS(status)) return cngError("BCryptExportKey", status);
    if (written != blob.size()) return Error("BCryptExportKey gave a P-256 key blob of " + std::to_string(written) + " bytes");
    // Skips the header: X and Y are copied into publicKey, and the following bytes into d.
    const UCHAR* numbersStart = blob.data() + sizeof(BCRYPT_ECCKEY_BLOB);
    std::copy(numbersStart, numbersStart + numbers.publicKey.size(), numbers.publicKey.begin());
    std::copy(numbersStart + numbers.publicKey.size(), numbersStart + numbers.publicKey.size() + numbers.d.size(),
              numbers.d.begin());
    // The exported private scalar is wiped from the blob at once and from numbers after the PEM is
    // built; from then on only the PEM string in pair holds it.
    SecureZeroMemory(blob.data(), blob.size());
    KeyPair pair{privateKeyPem(numbers), numbers.publicKey};
    SecureZeroMemory(numbers.d.data(), numbers.d.size());
    return pair;
}

Result<gamekit::P256PublicKey> publicKeyOf(std::string_view privateKeyPem) {
    // The public key is taken as parsed from the PEM by parsePrivateKeyPem, without opening CNG.
    Result<P256PrivateKey> key = parsePrivateKeyPem(privateKeyPem);
    if (!key) return key.error();
    return key->publicKey;
}

Result<std::string> signMessage(std::string_view privateKeyPem, std::string_view message) {
    Result<P256PrivateKey> numbers = parsePrivateKeyPem(privateKeyPem);
    if (!numbers) return numbers.error();
    Result<UniqueAlgorithm> algorithm = openEcdsaP256();
    if (!algorithm) return algorithm.error();
    // The blob is built from the parsed numbers in the layout privateBlob lays out: header, X, Y,
    // then d.
    std::vector<UCHAR> blob = privateBlob(*numbers);
    BCRYPT_KEY_HANDLE handle = nullptr;
    // CNG checks that d and the point belong together.
    NTSTATUS status = BCryptImportKeyPair(algorithm->get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, &handle, blob.data(),
                                          ULONG(blob.size()), 0);
    // The blob holds d in clear. It is wiped right after the import, whether the import succeeded
    // or failed.
    SecureZeroMemory(blob.data(), blob.size());
    if (!BCRYPT_SUCCESS(status)) {
        return Error::wrapping("private key is not a valid P-256 key", cngError("BCryptImportKeyPair", status));
    }
    const UniqueKey key(handle);

    // BCryptSignHash signs a digest rather than a message, so SHA-256 of the message is computed
    // here first.
    gamekit::Sha256 hash;
    hash.update(message);
    gamekit::Sha256Digest digest = hash.finish();
    if (hash.failure()) return hash.failure();
    // CNG writes the fixed-size raw r followed by s; derSignatureFromRaw turns it into the DER
    // form that the POSIX build's libcrypto gives directly.
    gamekit::P256RawSignature raw{};
    ULONG written = 0;
    status = BCryptSignHash(key.get(), nullptr, digest.data(), ULONG(digest.size()), raw.data(), ULONG(raw.size()),
                            &written, 0);
    if (!BCRYPT_SUCCESS(status)) return cngError("BCryptSignHash", status);
    // Anything short of a full raw signature is refused rather than converted.
    if (written != raw.size()) return Error("BCryptSignHash gave a signature of " + std::to_string(written) + " bytes");
    return gamekit::derSignatureFromRaw(raw);
}

}  // namespace tov::packer
