#include "base/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace base {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// One step of the decoder: a well-formed sequence, or the maximal subpart of
// an ill-formed one that one U+FFFD replaces. Never shorter than one byte.
struct Step {
    std::size_t length;
    bool valid;
};

// Follows the UTF-8 decoder of the WHATWG Encoding standard, which implements
// Unicode's "substitution of maximal subparts": the lead byte fixes how many
// continuation bytes follow and the range the first of them may take (which
// rules out overlongs, surrogates and values above U+10FFFF); the first byte
// that does not fit ends the subpart and is looked at afresh.
Step next_step(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<std::uint8_t>(bytes[at]);
    if (lead < 0x80) {
        return {1, true};
    }
    std::size_t needed = 0;
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        if (lead == 0xE0) {
            lower = 0xA0;  // below: overlong
        } else if (lead == 0xED) {
            upper = 0x9F;  // above: a surrogate
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        if (lead == 0xF0) {
            lower = 0x90;  // below: overlong
        } else if (lead == 0xF4) {
            upper = 0x8F;  // above: beyond U+10FFFF
        }
    } else {
        return {1, false};  // a stray continuation byte, C0, C1 or F5..FF
    }
    std::size_t length = 1;
    for (std::size_t seen = 0; seen < needed; ++seen) {
        if (at + length >= bytes.size()) {
            return {length, false};  // truncated by the end of the input
        }
        const auto next = static_cast<std::uint8_t>(bytes[at + length]);
        if (next < lower || next > upper) {
            return {length, false};
        }
        lower = 0x80;
        upper = 0xBF;
        ++length;
    }
    return {length, true};
}

// The first byte at or after `at` that is not ASCII, or the end; looks at
// eight bytes at a time where it can, since most captured text is ASCII.
std::size_t skip_ascii(std::string_view bytes, std::size_t at) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    while (at + sizeof(std::uint64_t) <= bytes.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        if ((word & kHighBits) != 0) {
            break;
        }
        at += sizeof word;
    }
    while (at < bytes.size() && static_cast<std::uint8_t>(bytes[at]) < 0x80) {
        ++at;
    }
    return at;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    // Valid bytes are copied a run at a time, not one sequence at a time.
    std::size_t run_start = 0;
    for (std::size_t at = skip_ascii(bytes, 0); at < bytes.size(); at = skip_ascii(bytes, at)) {
        const Step step = next_step(bytes, at);
        if (!step.valid) {
            text.append(bytes.substr(run_start, at - run_start));
            text.append(kReplacementCharacter);
            run_start = at + step.length;
        }
        at += step.length;
    }
    text.append(bytes.substr(run_start));
    return text;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t at = skip_ascii(bytes, 0); at < bytes.size(); at = skip_ascii(bytes, at)) {
        const Step step = next_step(bytes, at);
        if (!step.valid) {
            return false;
        }
        at += step.length;
    }
    return true;
}

std::size_t valid_utf8_prefix(std::string_view bytes) {
    if (bytes.empty()) {
        return 0;
    }
    const Step step = next_step(bytes, 0);
    return step.valid ? step.length : 0;
}

std::uint32_t code_point_of(std::string_view sequence) {
    const auto lead = static_cast<unsigned char>(sequence.front());
    if (sequence.size() == 1) {
        return lead;
    }
    // The lead byte keeps 7 - length bits of the value; each other byte 6.
    std::uint32_t value = lead & (0x7FU >> sequence.size());
    for (const char next : sequence.substr(1)) {
        value = (value << 6U) | (static_cast<unsigned char>(next) & 0x3FU);
    }
    return value;
}

}  // namespace base
