/*
 * Verifies a DER ECDSA P-256 signature with OpenSSL's EVP interface. The 64-byte public key is
 * built into an EVP_PKEY from its uncompressed point and checked to lie on the curve.
 * EVP_DigestVerify then hashes the message with SHA-256 and checks the DER signature. The
 * signature first goes through rawSignatureFromDer, so this path refuses the same malformed
 * signatures as the CNG path.
 */
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

#include "gamekit/platform/openssl_handles.h"
#include "gamekit/trust/signature_check.h"

namespace tov::gamekit {
namespace {

// SEC 1's marker of an uncompressed point: X and Y follow.
constexpr unsigned char kUncompressedPoint = 0x04;

Result<UniquePkey> importPublicKey(const P256PublicKey& publicKey) {
    // One marker byte followed by the key's X || Y bytes.
    unsigned char point[1 + sizeof publicKey];
    point[0] = kUncompressedPoint;
    std::copy(publicKey.begin(), publicKey.end(), point + 1);
    // OpenSSL's name for P-256. The array is not const because the constructor takes a char
    // pointer, and a length of 0 lets it measure the string.
    char group[] = "prime256v1";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point),
        OSSL_PARAM_construct_end(),
    };
    const UniquePkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, const_cast<OSSL_PARAM*>(params)) != 1) {
        return Error::wrapping("public key is not a point of P-256", opensslError("EVP_PKEY_fromdata"));
    }
    // The key is owned from here on, so it is freed on the check's failure path as well.
    UniquePkey owned(key);
    // fromdata takes any octets; the check below is what refuses a point off the curve.
    const UniquePkeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1) {
        return Error::wrapping("public key is not a point of P-256", opensslError("EVP_PKEY_public_check"));
    }
    return owned;
}

}  // namespace

Error verifySignature(std::string_view message, std::string_view derSignature, const P256PublicKey& publicKey) {
    // The same strict form as on Windows, where CNG takes only the raw r and s.
    if (Result<P256RawSignature> raw = rawSignatureFromDer(derSignature); !raw) return raw.error();
    Result<UniquePkey> key = importPublicKey(publicKey);
    if (!key) return key.error();
    const UniqueDigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit_ex(context.get(), nullptr, "SHA256", nullptr, nullptr, key->get(), nullptr) != 1) {
        return opensslError("EVP_DigestVerifyInit_ex");
    }
    // The DER bytes go to OpenSSL unchanged; the raw form parsed above serves only to refuse what
    // CNG would refuse.
    const int verdict = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(derSignature.data()),
                                         derSignature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                                         message.size());
    // A verdict of 1 is a match and 0 a mismatch; any other value is an error inside OpenSSL,
    // reported with its own text.
    if (verdict == 1) return {};
    if (verdict == 0) return Error(std::string(kSignatureMismatch));
    return opensslError("EVP_DigestVerify");
}

}  // namespace tov::gamekit
