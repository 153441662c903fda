// What the save's files do alike on every system: the generator of random
// bits that stands in for the system's, and moving a folder lock.
#include "state/files.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <utility>

namespace {

// Where the system gives no random numbers: a generator (splitmix64) started
// from the clock and an address of this run. Its names can be guessed, but a
// name someone put there first is still refused by the exclusive create.
std::uint64_t fallbackbits() {
    static std::atomic<std::uint64_t> state{
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        reinterpret_cast<std::uintptr_t>(&state)};
    std::uint64_t z = state.fetch_add(0x9e3779b97f4a7c15ull) + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

}  // namespace

std::filesystem::path systemfiles::orhere(const std::filesystem::path& folder) {
    return folder.empty() ? std::filesystem::path(".") : folder;
}

std::uint64_t randombits() {
    std::uint64_t bits = 0;
    if (systemfiles::systembits(bits)) return bits;
    return fallbackbits();
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      mark_(std::exchange(other.mark_, -1)),
      markname_(std::move(other.markname_)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    std::swap(handle_, other.handle_);
    std::swap(mark_, other.mark_);
    std::swap(markname_, other.markname_);
    return *this;
}
