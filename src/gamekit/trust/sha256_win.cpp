// SHA-256 through the system's CNG (bcrypt), as the launcher computes it.
#include <windows.h>
#include <bcrypt.h>

#include "gamekit/platform/cng_handles.h"
#include "gamekit/trust/sha256.h"

namespace tov::gamekit {

struct Sha256::State {
    UniqueAlgorithm algorithm;
    UniqueHash hash;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) {
        failure_ = cngError("sha256: BCryptOpenAlgorithmProvider", status);
        return;
    }
    state_->algorithm.reset(algorithm);
    // Without a buffer of ours, CNG keeps the hash object itself (Windows 7 and later).
    BCRYPT_HASH_HANDLE hash = nullptr;
    status = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) {
        failure_ = cngError("sha256: BCryptCreateHash", status);
        return;
    }
    state_->hash.reset(hash);
}

Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // CNG takes a ULONG length: feed larger pieces in slices.
    static constexpr std::size_t kMaxSlice = 1u << 30;
    while (!failure_ && size > 0) {
        const std::size_t slice = size < kMaxSlice ? size : kMaxSlice;
        const NTSTATUS status = BCryptHashData(state_->hash.get(), const_cast<PUCHAR>(bytes), ULONG(slice), 0);
        if (!BCRYPT_SUCCESS(status)) failure_ = cngError("sha256: BCryptHashData", status);
        bytes += slice;
        size -= slice;
    }
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    if (failure_) return digest;
    const NTSTATUS status = BCryptFinishHash(state_->hash.get(), digest.data(), ULONG(digest.size()), 0);
    if (!BCRYPT_SUCCESS(status)) failure_ = cngError("sha256: BCryptFinishHash", status);
    return digest;
}

}  // namespace tov::gamekit
