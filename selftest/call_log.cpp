/*
 * Builds one line of text about the current call and appends it to the log file that the
 * environment names. Text that comes from outside goes through one percent-encoder before it joins
 * the line, so the separators between fields stay unambiguous. Standard input is drained and then
 * replaced by an in-memory copy, so the logging must run before anything else reads it. The walk
 * of the home folder finishes before the log is opened, so a log created there by this call is not
 * in its own listing.
 */
#include "selftest/call_log.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error_text.hpp"
#include "base/io.hpp"

namespace selftest {
namespace {

// Callers rely on this not returning: they go on to use descriptors and buffers without a second
// check.
[[noreturn]] void call_log_failed(const std::string& why) {
    std::fprintf(stderr, "fault_rook: call log: %s\n", why.c_str());
    std::exit(125);  // NOLINT(concurrency-mt-unsafe): no other thread runs yet
}

// Since '%' and '<' are escaped too, the text can be decoded without doubt and input can never
// imitate the "<HOME>" marker. For example, "a b%" becomes "a%20b%25".
std::string encode(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        // Where char is signed, byte 0xE9 would widen to FFFFFFE9 and be cut to "%FF" by the small
        // buffer; as an unsigned char it prints "%E9".
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' || c == '/';
        if (plain) {
            text += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned>(byte));
            text += escaped;
        }
    }
    return text;
}

// `text` with each occurrence of `home` as "<HOME>", then encoded.
std::string encode_with_home(std::string_view text, std::string_view home) {
    // An empty search text matches at every position without moving `from` forward, so the loop
    // below would never end.
    if (home.empty()) {
        return encode(text);
    }
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(home); at != std::string_view::npos;
         at = text.find(home, from)) {
        // The pieces are encoded one by one so that the marker keeps its angle brackets. With home
        // "/h/a", the text "x=/h/a/b" becomes "x%3D<HOME>/b".
        out += encode(text.substr(from, at - from)) + "<HOME>";
        from = at + home.size();
    }
    return out + encode(text.substr(from));
}

std::string digest(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : bytes) {
        // The multiplication is meant to wrap modulo 2^64, which unsigned arithmetic guarantees.
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string read_whole(const std::filesystem::path& file) {
    // The entry may have changed since the caller's lstat: O_NOFOLLOW refuses a link put in its
    // place, and O_NONBLOCK keeps the open from waiting on a pipe that has no writer.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // The caller treats this marker as the file's content, so such an entry shows size 12 and
        // the marker's digest.
        return "<unreadable>";
    }
    std::string bytes;
    (void)base::read_all(fd, bytes);
    ::close(fd);
    return bytes;
}

// Recursive on purpose: it goes as deep as the home does.
// NOLINTNEXTLINE(misc-no-recursion)
void list_files(const std::filesystem::path& root, const std::filesystem::path& folder,
                std::vector<std::string>& entries, std::string_view home) {
    std::error_code error;
    std::vector<std::filesystem::path> names;
    // The overloads that take an error code end the loop instead of throwing; names gathered up to
    // then are still listed.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        names.push_back(it->path());
    }
    // Directory order is unspecified, so without sorting, equal homes could give different lines.
    // Sorting before the descent puts a folder's contents right after its own entry.
    std::sort(names.begin(), names.end());
    for (const std::filesystem::path& path : names) {
        const std::string inside = encode(path.lexically_relative(root).string());
        struct stat info {};
        // lstat describes the link itself, so a link to a parent folder cannot make the recursion
        // endless.
        if (::lstat(path.c_str(), &info) != 0) {
            continue;  // gone meanwhile
        }
        if (S_ISDIR(info.st_mode)) {
            entries.push_back(inside + ":d");
            list_files(root, path, entries, home);
        } else if (S_ISREG(info.st_mode)) {
            const std::string bytes = read_whole(path);
            entries.push_back(inside + ":f:" + std::to_string(bytes.size()) + ":" + digest(bytes));
        } else if (S_ISLNK(info.st_mode)) {
            // If the target cannot be read, read_symlink gives an empty path and the entry ends
            // after ":l:".
            entries.push_back(
                inside + ":l:" +
                encode_with_home(std::filesystem::read_symlink(path, error).string(), home));
        } else {
            entries.push_back(inside + ":o");
        }
    }
}

// "ok" for a home made as the tests make theirs: ".tmp" and 6 letters or
// digits, directly in the system temporary folder.
std::string home_shape(const std::string& home) {
    const char* configured = std::getenv("TMPDIR");  // NOLINT(concurrency-mt-unsafe)
    const std::filesystem::path temp =
        configured != nullptr && *configured != '\0' ? configured : "/tmp";
    const std::filesystem::path path(home);
    const std::string name = path.filename().string();
    // Four characters of prefix and six more make 10, as in ".tmpA1b2C3".
    const bool named =
        name.size() == 10 && name.starts_with(".tmp") &&
        std::all_of(name.begin() + 4, name.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        });
    std::error_code error;
    // This compares the folders themselves rather than their spelling, so a trailing slash or a
    // link in TMPDIR does not matter. A missing folder gives false through the error code.
    const bool placed = std::filesystem::equivalent(path.parent_path(), temp, error);
    if (named && placed && path.is_absolute()) {
        return "ok";
    }
    return "other:" + encode(home);
}

// Reads standard input to its end when it is a pipe or a file, and puts the
// same bytes back in its place for the rest of the call.
std::string take_stdin() {
    struct stat info {};
    const bool readable =
        ::fstat(STDIN_FILENO, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISREG(info.st_mode));
    // Reading a terminal here could wait for input forever. An empty pipe is still read and gives
    // empty text, not "-".
    if (!readable) {
        return "-";
    }
    std::string bytes;
    if (const std::error_code error = base::read_all(STDIN_FILENO, bytes)) {
        call_log_failed("cannot read standard input: " + error.message());
    }
    // A memory file holds input of any length with no reader at the other end, which a pipe could
    // not. The write leaves the offset at the end, hence the seek to 0. The descriptor made by
    // dup2 does not inherit close-on-exec, so programs started later still get the input.
    const int copy = ::memfd_create("stdin", MFD_CLOEXEC);
    if (copy < 0 || base::write_all(copy, bytes) || ::lseek(copy, 0, SEEK_SET) != 0 ||
        ::dup2(copy, STDIN_FILENO) < 0) {
        call_log_failed("cannot hand standard input on");
    }
    ::close(copy);
    return encode(bytes);
}

}  // namespace

void log_call_if_asked(const Invocation& call) {
    const char* log = std::getenv(kCallLogVariable);  // NOLINT(concurrency-mt-unsafe)
    if (log == nullptr || *log == '\0') {
        return;
    }
    const char* home_value = std::getenv("HOME");  // NOLINT(concurrency-mt-unsafe)
    const std::string home = home_value != nullptr ? home_value : "";

    // The real path appears here; the later fields replace it with the marker, so runs in
    // different homes can be compared.
    std::string line = "call home=" + encode(home) + " args=";
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        line += (i > 0 ? "," : "") + encode_with_home(call.args[i], home);
    }
    line += " stdin=" + take_stdin() + " env=";
    bool first = true;
    for (const char* name : kLoggedVariables) {
        const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
        line += std::string(first ? "" : ";") + name + "=" +
                (value != nullptr ? encode_with_home(value, home) : "-");
        first = false;
    }
    line += " home_shape=" + (home.empty() ? std::string("none") : home_shape(home)) + " files=";
    std::vector<std::string> entries;
    if (!home.empty()) {
        list_files(home, home, entries, home);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        line += (i > 0 ? "," : "") + entries[i];
    }
    line += "\n";

    // One write to a file opened for appending: lines of calls that run at
    // the same time do not mix.
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || base::write_all(fd, line)) {
        call_log_failed(
            base::error_text(std::string("cannot append to ") + log, base::errno_code(errno)));
    }
    ::close(fd);
}

}  // namespace selftest
