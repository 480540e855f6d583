/*
 * Draws random directory names and claims the first free one under a parent. The creation loop
 * takes its names from a caller-supplied function, so random_temp_name is one possible source and
 * a fixed sequence can force collisions.
 */
#include "process/detail/unique_dir.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <random>
#include <string_view>

namespace process::detail {
namespace {

constexpr std::string_view kNameAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomNameLength = 6;

// One generator per thread: tests create their homes on many threads at once.
std::mt19937_64& thread_generator() {
    thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    return generator;
}

}  // namespace

std::string random_temp_name() {
    // Both bounds are inclusive: 62 characters give indices 0 to 61, hence the - 1.
    std::uniform_int_distribution<std::size_t> pick(0, kNameAlphabet.size() - 1);
    std::string name = ".tmp";
    for (std::size_t i = 0; i < kRandomNameLength; ++i) {
        name += kNameAlphabet[pick(thread_generator())];
    }
    return name;
}

base::Result<std::filesystem::path> create_unique_dir(const std::filesystem::path& parent,
                                                      const std::function<std::string()>& draw_name,
                                                      std::size_t attempts) {
    for (std::size_t attempt = 0; attempt < attempts; ++attempt) {
        std::filesystem::path candidate = parent / draw_name();
        // mkdir tests and claims the name in one atomic step, so two callers that draw the same
        // name cannot both succeed.
        if (::mkdir(candidate.c_str(), 0700) == 0) {
            return candidate;
        }
        // errno is copied before building the message, which could overwrite it.
        if (const int failure = errno; failure != EEXIST) {
            return base::Error("cannot create temporary directory '" + candidate.string() + "'",
                               failure);
        }
    }
    // Also reached without any mkdir when `attempts` is 0.
    return base::Error("too many temporary files exist in '" + parent.string() + "'");
}

}  // namespace process::detail
