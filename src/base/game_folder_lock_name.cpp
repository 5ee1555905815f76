#include "base/game_folder_lock_name.h"

#include <cstdint>

#include "base/casefold.h"
#include "base/utf8.h"
#include "base/winpath.h"

namespace tov {
namespace {

constexpr std::string_view kLockNamePrefix = "Global\\TovellarkGameFolder-";

// FNV-1a, 64 bits. Two of them with different offsets give 128 bits: two game folders of one
// machine never meet by chance, and no secret is at stake, so nothing stronger is needed.
constexpr std::uint64_t kFnvPrime = 0x100000001b3;
constexpr std::uint64_t kFnvOffsets[] = {0xcbf29ce484222325, 0x84222325cbf29ce4};

void appendHex(std::string& out, std::uint64_t value) {
    constexpr char kDigits[] = "0123456789abcdef";
    for (int shift = 60; shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xF]);
}

}  // namespace

std::string gameFolderLockName(std::string_view folder) {
    const std::string cleaned = winpath::clean(folder);
    std::string folded;
    for (std::size_t position = 0; position < cleaned.size();) {
        utf8::append(folded, simpleFold(utf8::decodeNext(cleaned, position)));
    }
    std::string name(kLockNamePrefix);
    for (std::uint64_t hash : kFnvOffsets) {
        for (unsigned char byte : folded) hash = (hash ^ byte) * kFnvPrime;
        appendHex(name, hash);
    }
    return name;
}

}  // namespace tov
