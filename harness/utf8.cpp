/*
 * Checks and repairs UTF-8 by one table of lead bytes, which gives a sequence's length and the
 * range of its second byte; later bytes are 80 to BF. One function measures a single sequence at
 * the front, the other walks the whole input and replaces what does not fit.
 */
#include "harness/utf8.hpp"

namespace harness {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct SequenceShape {
    std::size_t length = 0;  // 0: not a lead byte
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
};

// Well-formed sequences as the Unicode standard lists them: the range of the
// second byte excludes overlong forms, surrogates and values past U+10FFFF.
SequenceShape shape_of(unsigned char lead) {
    // C0 and C1 are left out, as they could only start overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    // Relies on the checks above having taken E0 and ED, whose second bytes are narrower.
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {};
}

}  // namespace

std::size_t valid_utf8_prefix(std::string_view bytes) {
    if (bytes.empty()) return 0;
    const auto lead = static_cast<unsigned char>(bytes.front());
    if (lead < 0x80) return 1;
    const SequenceShape shape = shape_of(lead);
    // The length check also keeps the loop below from reading past the end.
    if (shape.length == 0 || bytes.size() < shape.length) return 0;
    for (std::size_t k = 1; k < shape.length; ++k) {
        const auto byte = static_cast<unsigned char>(bytes[k]);
        const unsigned char low = k == 1 ? shape.second_low : 0x80;
        const unsigned char high = k == 1 ? shape.second_high : 0xBF;
        if (byte < low || byte > high) return 0;
    }
    return shape.length;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string text;
    // Enough for valid input; a replacement takes three bytes, so invalid input can outgrow it.
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead < 0x80) {
            text.push_back(bytes[at++]);
            continue;
        }
        const SequenceShape shape = shape_of(lead);
        if (shape.length == 0) {
            text.append(kReplacement);
            ++at;
            continue;
        }
        // Accept continuation bytes while they fit; stop at the first that
        // does not, which then starts the next round.
        std::size_t end = at + 1;
        for (std::size_t k = 1; k < shape.length && end < bytes.size(); ++k, ++end) {
            const auto byte = static_cast<unsigned char>(bytes[end]);
            const unsigned char low = k == 1 ? shape.second_low : 0x80;
            const unsigned char high = k == 1 ? shape.second_high : 0xBF;
            if (byte < low || byte > high) break;
        }
        // F0 9F 98 at the end of input stops at 3 of 4 bytes and gives one replacement. In E0 80
        // AF the 80 is below A0, so E0 is replaced alone, then 80 and AF each in turn.
        if (end - at == shape.length) {
            text.append(bytes.substr(at, shape.length));
        } else {
            text.append(kReplacement);
        }
        // At least one byte past the old position, so the loop always ends.
        at = end;
    }
    return text;
}

}  // namespace harness
