#pragma once
// The CNG functions (bcrypt.dll) that the launcher calls, bound by name on first use instead of
// imported. A launcher-mode start needs none of them, and loading bcrypt.dll at every start cost
// it about 2.5 ms of a 20 ms start under Wine, which loads the system's crypto libraries with it.
//
// Each returns what the CNG function of the same name returns; when bcrypt.dll or the function
// cannot be loaded, STATUS_DLL_NOT_FOUND or STATUS_ENTRYPOINT_NOT_FOUND, which the callers report
// like any other failed status.

#include <windows.h>
#include <bcrypt.h>

namespace tov::cng {

NTSTATUS openAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR algorithmId, LPCWSTR implementation,
                               ULONG flags);
NTSTATUS closeAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags);
NTSTATUS createHash(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE* hash, PUCHAR hashObject, ULONG hashObjectLength,
                    PUCHAR secret, ULONG secretLength, ULONG flags);
NTSTATUS hashData(BCRYPT_HASH_HANDLE hash, PUCHAR input, ULONG length, ULONG flags);
NTSTATUS finishHash(BCRYPT_HASH_HANDLE hash, PUCHAR output, ULONG length, ULONG flags);
NTSTATUS destroyHash(BCRYPT_HASH_HANDLE hash);
NTSTATUS genRandom(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG length, ULONG flags);

}  // namespace tov::cng
