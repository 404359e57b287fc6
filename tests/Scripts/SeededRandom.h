#pragma once

#include <QString>

#include <cstdint>
#include <random>
#include <vector>

// Draws of the generated tables: std::mt19937_64 is the same engine everywhere, and the draws
// on it are made here rather than by the standard library's distributions, whose results differ
// between libraries, so a seed gives the same table on every machine.
class SeededRandom {
public:
    explicit SeededRandom(std::uint64_t seed) : m_engine(seed) {}

    // A seed of its own for `name` (a language), so that what one draws does not move another's.
    static std::uint64_t seedFor(std::uint64_t seed, const QString& name) {
        std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a over the UTF-16 code units
        for (const QChar c : name) hash = (hash ^ c.unicode()) * 0x100000001b3ULL;
        std::uint64_t mixed = seed + hash + 0x9e3779b97f4a7c15ULL;  // then a step of SplitMix64
        mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ULL;
        mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebULL;
        return mixed ^ (mixed >> 31);
    }

    // Uniform in [0, n), n > 0: draws above the last whole multiple of n are drawn again.
    std::uint64_t below(std::uint64_t n) {
        const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
        std::uint64_t draw = m_engine();
        while (draw >= limit) draw = m_engine();
        return draw % n;
    }
    // Uniform in [low, high].
    int between(int low, int high) { return low + int(below(std::uint64_t(high - low) + 1)); }
    bool chance(int perCent) { return below(100) < std::uint64_t(perCent); }
    template <typename T>
    const T& pick(const std::vector<T>& items) { return items[below(items.size())]; }

private:
    std::mt19937_64 m_engine;
};
