#include "process/temp_dir.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

namespace process {
namespace {

constexpr std::size_t max_name_attempts = 65536;
constexpr std::string_view name_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t random_name_length = 6;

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

namespace detail {

std::string random_temp_name() {
    std::uniform_int_distribution<std::size_t> pick(0, name_alphabet.size() - 1);
    std::string name = ".tmp";
    for (std::size_t i = 0; i < random_name_length; ++i) {
        name += name_alphabet[pick(thread_generator())];
    }
    return name;
}

Result<std::filesystem::path> create_unique_dir(const std::filesystem::path& parent,
                                                const std::function<std::string()>& draw_name,
                                                std::size_t attempts) {
    for (std::size_t attempt = 0; attempt < attempts; ++attempt) {
        std::filesystem::path candidate = parent / draw_name();
        if (::mkdir(candidate.c_str(), 0700) == 0) {
            return candidate;
        }
        if (const int failure = errno; failure != EEXIST) {
            return Error("cannot create temporary directory '" + candidate.string() + "'", failure);
        }
    }
    return Error("too many temporary files exist in '" + parent.string() + "'");
}

}  // namespace detail

std::filesystem::path system_temp_dir() {
    const char* configured = std::getenv("TMPDIR");
    const std::filesystem::path chosen =
        configured != nullptr && *configured != '\0' ? std::filesystem::path(configured) : "/tmp";
    return std::filesystem::absolute(chosen);
}

Result<TempDir> TempDir::create() {
    std::filesystem::path parent;
    try {
        parent = system_temp_dir();
    } catch (const std::filesystem::filesystem_error& failure) {
        return Error("cannot locate the temporary directory: " + failure.code().message());
    }
    return create_in(parent);
}

Result<TempDir> TempDir::create_in(const std::filesystem::path& parent) {
    std::error_code error;
    const std::filesystem::path absolute_parent = std::filesystem::absolute(parent, error);
    if (error) {
        return Error("cannot locate '" + parent.string() + "': " + error.message());
    }
    Result<std::filesystem::path> created =
        detail::create_unique_dir(absolute_parent, detail::random_temp_name, max_name_attempts);
    if (!created) {
        return created.error();
    }
    return TempDir(std::move(created).value());
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

TempDir::~TempDir() { remove(); }

void TempDir::remove() noexcept {
    if (!path_.empty()) {
        // Whatever cannot be removed (a file a background child still writes,
        // say) stays behind; a failed clean-up must not change a test's outcome.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        path_.clear();
    }
}

}  // namespace process
