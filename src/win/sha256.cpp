#include "win/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <cstdio>
#include <vector>

#include "win/cng_calls.h"
#include "win/unique_handle.h"

namespace tov {
namespace {

// The file streams through one buffer of this size, whatever its length.
constexpr std::size_t kDigestBufferSize = 1 << 20;
constexpr ULONG kSha256Length = 32;

struct BcryptAlgorithmTraits {
    using pointer = BCRYPT_ALG_HANDLE;
    static pointer empty() { return nullptr; }
    static void close(pointer h) { cng::closeAlgorithmProvider(h, 0); }
};

struct BcryptHashTraits {
    using pointer = BCRYPT_HASH_HANDLE;
    static pointer empty() { return nullptr; }
    static void close(pointer h) { cng::destroyHash(h); }
};

using UniqueAlgorithm = UniqueHandle<BcryptAlgorithmTraits>;
using UniqueHash = UniqueHandle<BcryptHashTraits>;

// CNG returns its status instead of setting the last error, and FormatMessage has no text for
// most of them, so the status is given in hexadecimal as the headers write it.
Error cngError(const char* call, NTSTATUS status) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(status));
    return Error(std::string("sha256: ") + call + " failed with status " + code);
}

// One SHA-256 computation, fed piece by piece.
class Sha256 {
public:
    static Result<Sha256> start() {
        BCRYPT_ALG_HANDLE algorithm = nullptr;
        NTSTATUS status = cng::openAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        if (!BCRYPT_SUCCESS(status)) return cngError("BCryptOpenAlgorithmProvider", status);
        UniqueAlgorithm ownedAlgorithm(algorithm);
        // Without a buffer of ours, CNG keeps the hash object itself (Windows 7 and later).
        BCRYPT_HASH_HANDLE hash = nullptr;
        status = cng::createHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
        if (!BCRYPT_SUCCESS(status)) return cngError("BCryptCreateHash", status);
        return Sha256(std::move(ownedAlgorithm), UniqueHash(hash));
    }

    Error add(const char* data, std::size_t length) {
        const NTSTATUS status = cng::hashData(hash_.get(), reinterpret_cast<PUCHAR>(const_cast<char*>(data)),
                                               static_cast<ULONG>(length), 0);
        if (!BCRYPT_SUCCESS(status)) return cngError("BCryptHashData", status);
        return {};
    }

    Result<std::string> finishAsText() {
        std::array<unsigned char, kSha256Length> value{};
        const NTSTATUS status = cng::finishHash(hash_.get(), value.data(), kSha256Length, 0);
        if (!BCRYPT_SUCCESS(status)) return cngError("BCryptFinishHash", status);
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string text;
        text.reserve(2 * kSha256Length);
        for (const unsigned char byte : value) {
            text.push_back(kDigits[byte >> 4]);
            text.push_back(kDigits[byte & 0x0F]);
        }
        return text;
    }

private:
    Sha256(UniqueAlgorithm algorithm, UniqueHash hash) : algorithm_(std::move(algorithm)), hash_(std::move(hash)) {}

    // Declared first so that it is closed after the hash made from it.
    UniqueAlgorithm algorithm_;
    UniqueHash hash_;
};

}  // namespace

Result<std::string> digest(ReadableFile& file) {
    Result<Sha256> sha = Sha256::start();
    if (!sha) return sha.error();

    std::vector<char> buffer(kDigestBufferSize);
    for (;;) {
        Result<std::size_t> got = file.read(buffer.data(), buffer.size());
        if (!got) return got.error();
        if (*got == 0) break;
        if (Error e = sha->add(buffer.data(), *got)) return e;
    }
    return sha->finishAsText();
}

Result<std::string> digest(const std::string& path) {
    Result<ReadableFile> file = ReadableFile::open(path);
    if (!file) return file.error();
    return digest(*file);
}

}  // namespace tov
