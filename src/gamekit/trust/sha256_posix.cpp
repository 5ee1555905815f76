// SHA-256 through OpenSSL's libcrypto (EVP), for the native build: the packer on a build machine.
#include <openssl/evp.h>

#include "gamekit/trust/sha256.h"

namespace tov::gamekit {

struct Sha256::State {
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    // The context is allocated with State. A null result is not thrown; the constructor records it
    // as a failure.
    std::unique_ptr<EVP_MD_CTX, Free> context{EVP_MD_CTX_new()};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    if (!state_->context || EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) != 1) {
        failure_ = Error("sha256: libcrypto could not start a SHA-256 computation");
    }
}

Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    // Once failure_ is set, every later update and finish does nothing, so failure() reports the
    // first error.
    if (failure_ || size == 0) return;
    if (EVP_DigestUpdate(state_->context.get(), data, size) != 1) failure_ = Error("sha256: libcrypto could not hash");
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    if (failure_) return digest;
    unsigned int length = 0;
    // A digest length other than 32 bytes counts as a failure too. The digest is returned either
    // way, so callers must check failure() before using it.
    if (EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) != 1 || length != digest.size()) {
        failure_ = Error("sha256: libcrypto could not finish the digest");
    }
    return digest;
}

}  // namespace tov::gamekit
