#pragma once
// Owners of OpenSSL objects for the kit's native code, and libcrypto's failures as errors.

#include <openssl/evp.h>

#include <memory>
#include <string>

#include "base/error.h"

namespace tov::gamekit {

struct OpensslFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

using UniquePkey = std::unique_ptr<EVP_PKEY, OpensslFree>;
using UniquePkeyContext = std::unique_ptr<EVP_PKEY_CTX, OpensslFree>;
using UniqueDigestContext = std::unique_ptr<EVP_MD_CTX, OpensslFree>;

// `call` failed, with the reason at the top of libcrypto's error queue (which is emptied).
Error opensslError(const std::string& call);

}  // namespace tov::gamekit
