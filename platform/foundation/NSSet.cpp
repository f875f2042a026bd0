/*
 * Gives each object pointer a sort key by mixing its address with a random per-process seed.
 * NSSet's order is therefore the same throughout a run, unless a test resets the seed, but differs
 * between runs.
 */
#include "NSSet.h"

#include <atomic>
#include <random>

namespace {

std::atomic<std::uint64_t>& seed()
{
    // Leaked, and seeded from two random draws.
    static auto* value = new std::atomic<std::uint64_t>(std::random_device {}() * 0x9E3779B97F4A7C15ull + std::random_device {}());
    return *value;
}

// splitmix64's finaliser: nearby addresses land far apart.
std::uint64_t mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

} // namespace

namespace vrax::foundation {

std::uint64_t setOrderKey(const void* object)
{
    return mix(reinterpret_cast<std::uintptr_t>(object) ^ seed().load(std::memory_order_relaxed));
}

void setSetOrderSeedForTesting(std::uint64_t value)
{
    seed().store(value);
}

} // namespace vrax::foundation
