#include "harness/text/text_cap.hpp"

namespace harness {
namespace {

bool is_continuation(std::string_view text, std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// A UTF-8 character has at most three continuation bytes; past that the bytes
// are not UTF-8 anyway, and the cut stays where it was.
constexpr std::size_t kMaxContinuation = 3;

// `at`, moved back to the start of the character it falls into.
std::size_t back_to_character(std::string_view text, std::size_t at) {
    std::size_t moved = at;
    while (moved > 0 && at - moved < kMaxContinuation && is_continuation(text, moved)) {
        --moved;
    }
    return is_continuation(text, moved) ? at : moved;
}

// `at`, moved on to the start of the next character when it falls inside one.
std::size_t on_to_character(std::string_view text, std::size_t at) {
    std::size_t moved = at;
    while (moved - at < kMaxContinuation && is_continuation(text, moved)) {
        ++moved;
    }
    const bool at_a_character = moved < text.size() && !is_continuation(text, moved);
    return at_a_character ? moved : at;
}

}  // namespace

std::string cap_text(std::string_view text, std::size_t cap) {
    if (text.size() <= cap) {
        return std::string(text);
    }
    const std::size_t head_end = back_to_character(text, cap / 2);
    const std::size_t tail_begin = on_to_character(text, text.size() - cap / 2);
    std::string capped(text.substr(0, head_end));
    capped += "\n[... " + std::to_string(tail_begin - head_end) + " bytes left out ...]\n";
    capped.append(text.substr(tail_begin));
    return capped;
}

}  // namespace harness
