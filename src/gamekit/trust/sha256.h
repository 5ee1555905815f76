#pragma once
// SHA-256 fed in pieces, so a file of any size is hashed through a fixed buffer. The system's own
// implementation does the work: CNG (bcrypt) on Windows, OpenSSL's libcrypto elsewhere, so the
// packer on a build machine and the game on the player's agree with the launcher byte for byte.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tov::gamekit {

inline constexpr std::size_t kSha256Bytes = 32;
using Sha256Digest = std::array<std::uint8_t, kSha256Bytes>;

class Sha256 {
public:
    Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    ~Sha256();

    void update(const void* data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    // The 32-byte digest; the object is spent afterwards.
    Sha256Digest finish();
    // What the system reported when it could not start, feed or finish the hash (only when it
    // runs out of memory, in practice); the digest is meaningless then.
    const Error& failure() const { return failure_; }

private:
    struct State;  // the system's hash object
    std::unique_ptr<State> state_;
    Error failure_;
};

// The digest as 64 lower-case hexadecimal digits: the form the install job requires.
std::string digestText(const Sha256Digest& digest);

// The digest text of `bytes`.
std::string sha256Text(std::string_view bytes);

}  // namespace tov::gamekit
