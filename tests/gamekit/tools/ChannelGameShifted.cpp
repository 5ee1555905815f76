// ChannelGame.exe with some code of its own placed before all of the game's, so that nearly every
// call, jump and address of the executable (the kit's code included) sits elsewhere than in
// ChannelGame.exe: the previous release in the end-to-end tests of rewritten deltas, which update
// it to ChannelGame.exe. It behaves exactly as ChannelGame.exe.
#include <cstddef>
#include <cstdint>

namespace {

// A mix of the executable's first bytes, computed once at start-up so the linker keeps the code.
std::uint64_t mixOf(const unsigned char* bytes, std::size_t size) {
    std::uint64_t mix = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i) {
        mix = (mix ^ bytes[i]) * 0x100000001b3ull;
        if ((mix & 0xff) == 0x5a) mix = (mix << 7) | (mix >> 57);
        else if ((mix & 0xff) == 0xa5) mix += 0x9e3779b97f4a7c15ull;
    }
    return mix;
}

const unsigned char kSample[] = "shifted channel game";
[[maybe_unused]] volatile std::uint64_t shiftedMix = mixOf(kSample, sizeof kSample);

}  // namespace

#include "ChannelGame.cpp"
