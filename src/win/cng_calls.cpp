#include "win/cng_calls.h"

namespace tov::cng {
namespace {

// From the system folder only: a bcrypt.dll lying in the game folder is never loaded. The module
// stays loaded for the rest of the run.
HMODULE bcryptModule() {
    static const HMODULE module = LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module;
}

// The function of that name, with the type of its declaration in <bcrypt.h>; null when missing.
template <class Function>
Function find(const char* name) {
    const HMODULE module = bcryptModule();
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Why a function could not be called.
NTSTATUS unavailable() {
    return static_cast<NTSTATUS>(bcryptModule() == nullptr ? STATUS_DLL_NOT_FOUND : STATUS_ENTRYPOINT_NOT_FOUND);
}

}  // namespace

NTSTATUS openAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR algorithmId, LPCWSTR implementation,
                               ULONG flags) {
    static const auto call = find<decltype(&BCryptOpenAlgorithmProvider)>("BCryptOpenAlgorithmProvider");
    return call ? call(algorithm, algorithmId, implementation, flags) : unavailable();
}

NTSTATUS closeAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags) {
    static const auto call = find<decltype(&BCryptCloseAlgorithmProvider)>("BCryptCloseAlgorithmProvider");
    return call ? call(algorithm, flags) : unavailable();
}

NTSTATUS createHash(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE* hash, PUCHAR hashObject, ULONG hashObjectLength,
                    PUCHAR secret, ULONG secretLength, ULONG flags) {
    static const auto call = find<decltype(&BCryptCreateHash)>("BCryptCreateHash");
    return call ? call(algorithm, hash, hashObject, hashObjectLength, secret, secretLength, flags) : unavailable();
}

NTSTATUS hashData(BCRYPT_HASH_HANDLE hash, PUCHAR input, ULONG length, ULONG flags) {
    static const auto call = find<decltype(&BCryptHashData)>("BCryptHashData");
    return call ? call(hash, input, length, flags) : unavailable();
}

NTSTATUS finishHash(BCRYPT_HASH_HANDLE hash, PUCHAR output, ULONG length, ULONG flags) {
    static const auto call = find<decltype(&BCryptFinishHash)>("BCryptFinishHash");
    return call ? call(hash, output, length, flags) : unavailable();
}

NTSTATUS destroyHash(BCRYPT_HASH_HANDLE hash) {
    static const auto call = find<decltype(&BCryptDestroyHash)>("BCryptDestroyHash");
    return call ? call(hash) : unavailable();
}

NTSTATUS genRandom(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG length, ULONG flags) {
    static const auto call = find<decltype(&BCryptGenRandom)>("BCryptGenRandom");
    return call ? call(algorithm, buffer, length, flags) : unavailable();
}

}  // namespace tov::cng
