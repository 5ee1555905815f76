#pragma once
// Owners of CNG (bcrypt) handles for the kit's Windows code, and CNG's failures as errors.

#include <windows.h>
#include <bcrypt.h>

#include <string>

#include "base/error.h"
#include "win/unique_handle.h"

namespace tov::gamekit {

namespace cng_traits {

struct Algorithm {
    using pointer = BCRYPT_ALG_HANDLE;
    static pointer empty() { return nullptr; }
    static void close(pointer h) { BCryptCloseAlgorithmProvider(h, 0); }
};

struct Hash {
    using pointer = BCRYPT_HASH_HANDLE;
    static pointer empty() { return nullptr; }
    static void close(pointer h) { BCryptDestroyHash(h); }
};

struct Key {
    using pointer = BCRYPT_KEY_HANDLE;
    static pointer empty() { return nullptr; }
    static void close(pointer h) { BCryptDestroyKey(h); }
};

}  // namespace cng_traits

using UniqueAlgorithm = UniqueHandle<cng_traits::Algorithm>;
using UniqueHash = UniqueHandle<cng_traits::Hash>;
using UniqueKey = UniqueHandle<cng_traits::Key>;

// CNG returns its status instead of setting the last error, and FormatMessage has no text for
// most of them, so the status is given in hexadecimal as the headers write it.
Error cngError(const std::string& call, NTSTATUS status);

}  // namespace tov::gamekit
