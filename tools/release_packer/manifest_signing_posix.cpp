// Signing with OpenSSL's libcrypto, for the packer on a build machine.
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/pem.h>

#include <algorithm>
#include <memory>

#include "gamekit/platform/openssl_handles.h"
#include "release_packer/manifest_signing.h"

namespace tov::packer {
namespace {

using gamekit::opensslError;
using gamekit::UniqueDigestContext;
using gamekit::UniquePkey;

// OpenSSL's group name for P-256. readKey compares a key's group against it, and generateKeyPair
// creates keys on it.
constexpr char kP256GroupName[] = "prime256v1";
// The first byte of an uncompressed SEC 1 point, followed by X and Y; publicPoint strips it to get
// the bytes the game compiles in.
constexpr unsigned char kUncompressedPoint = 0x04;

// Deleter so each memory BIO is freed when its UniqueBio leaves scope, on every return path.
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using UniqueBio = std::unique_ptr<BIO, BioFree>;

// Never asks for a pass phrase: an encrypted key is refused instead of waiting at a terminal.
int noPassphrase(char*, int, int, void*) { return -1; }

// Reads the PEM from memory and accepts only an unencrypted EC private key whose group is
// prime256v1; any other key type or curve is refused with one message.
Result<UniquePkey> readKey(std::string_view pem) {
    const UniqueBio bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
    if (!bio) return opensslError("BIO_new_mem_buf");
    UniquePkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr));
    if (!key) return Error::wrapping("no readable unencrypted private key in PEM form", opensslError("PEM_read_bio_PrivateKey"));
    // 32 bytes is ample for "prime256v1" (10 characters plus the terminator); a longer group name
    // makes the parameter read fail and the key is refused.
    char group[32] = "";
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC ||
        EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr) != 1 ||
        std::string_view(group) != kP256GroupName) {
        return Error("private key is not on the P-256 curve (prime256v1)");
    }
    return key;
}

Result<gamekit::P256PublicKey> publicPoint(EVP_PKEY* key) {
    // One prefix byte plus X and Y. The encoded length must fill the buffer exactly, so a
    // compressed 33-byte encoding or any other length is refused.
    unsigned char point[1 + sizeof(gamekit::P256PublicKey)];
    std::size_t length = 0;
    // Uncompressed is libcrypto's default form for a P-256 point.
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point, &length) != 1 ||
        length != sizeof point || point[0] != kUncompressedPoint) {
        return Error::wrapping("private key's public point is not readable", opensslError("EVP_PKEY_get_octet_string_param"));
    }
    gamekit::P256PublicKey publicKey;
    // Copies from just after the 0x04 prefix to the end, giving X followed by Y.
    std::copy(point + 1, point + sizeof point, publicKey.begin());
    return publicKey;
}

}  // namespace

Result<KeyPair> generateKeyPair() {
    UniquePkey key(EVP_EC_gen(kP256GroupName));
    if (!key) return opensslError("EVP_EC_gen");
    // An in-memory BIO collects the written PEM text.
    const UniqueBio bio(BIO_new(BIO_s_mem()));
    // "Traditional" is SEC 1's "EC PRIVATE KEY", the form openssl ecparam -genkey writes.
    if (!bio || PEM_write_bio_PrivateKey_traditional(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return opensslError("PEM_write_bio_PrivateKey_traditional");
    }
    char* data = nullptr;
    // The pointer refers to the BIO's own buffer, so the string is built from it before bio is
    // freed at return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    Result<gamekit::P256PublicKey> publicKey = publicPoint(key.get());
    if (!publicKey) return publicKey.error();
    return KeyPair{std::string(data, std::size_t(size)), *publicKey};
}

Result<gamekit::P256PublicKey> publicKeyOf(std::string_view privateKeyPem) {
    Result<UniquePkey> key = readKey(privateKeyPem);
    if (!key) return key.error();
    return publicPoint(key->get());
}

Result<std::string> signMessage(std::string_view privateKeyPem, std::string_view message) {
    Result<UniquePkey> key = readKey(privateKeyPem);
    if (!key) return key.error();
    const UniqueDigestContext context(EVP_MD_CTX_new());
    // With an EC key and the SHA256 digest, EVP_DigestSign hashes the message and gives a
    // DER-encoded ECDSA signature.
    if (!context || EVP_DigestSignInit_ex(context.get(), nullptr, "SHA256", nullptr, nullptr, key->get(), nullptr) != 1) {
        return opensslError("EVP_DigestSignInit_ex");
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    std::size_t length = 0;
    // The first call, with a null buffer, gives the largest possible signature length. The second
    // call writes the signature and sets length to its actual size, which for DER can be smaller,
    // hence the resize.
    if (EVP_DigestSign(context.get(), nullptr, &length, bytes, message.size()) != 1) return opensslError("EVP_DigestSign");
    std::string signature(length, '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytes,
                       message.size()) != 1) {
        return opensslError("EVP_DigestSign");
    }
    signature.resize(length);
    return signature;
}

}  // namespace tov::packer
