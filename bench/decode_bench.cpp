// Lossy UTF-8 decoding of captured text, for text that is valid and for text
// with invalid bytes sprinkled through it, each against a plain copy of the
// same bytes: the least that turning captured bytes into a string can cost.
#include <cstdint>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "base/utf8.hpp"
#include "bench/bench_main.hpp"
#include "bench/process_benchmarks.hpp"

namespace bench {
namespace {

// One to four bytes per character, as a tool's messages and user text mix them.
constexpr std::string_view kSampleLine =
    "status: ok — naïve café, Grüße, Ελληνικά, 日本語のテキスト, emoji 🚀✨, ascii 0123456789\n";

// Bytes that break a sequence wherever they land: a stray continuation byte,
// an overlong lead, a lead beyond U+10FFFF, bytes that never occur.
constexpr char kInvalidBytes[] = {'\x80', '\xC0', '\xF5', '\xFF', '\xBF'};
constexpr std::size_t kInvalidEvery = 199;

enum class Sample { valid, invalid_sprinkled };

std::string make_sample(Sample kind, std::size_t size) {
    std::string text;
    text.reserve(size);
    while (text.size() + kSampleLine.size() <= size) {
        text.append(kSampleLine);
    }
    // Padded with ASCII: a cut line could end inside a character.
    text.append(size - text.size(), '.');
    if (kind == Sample::invalid_sprinkled) {
        std::size_t used = 0;
        for (std::size_t at = kInvalidEvery / 2; at < text.size(); at += kInvalidEvery) {
            text[at] = kInvalidBytes[used++ % sizeof kInvalidBytes];
        }
    }
    return text;
}

// Empty when decoding `input` gave what it should: the same bytes for valid
// input, well-formed text that differs from it for the sprinkled input.
std::string check_decoding(Sample kind, const std::string& input) {
    const std::string decoded = base::decode_utf8_lossy(input);
    if (kind == Sample::valid) {
        return decoded == input ? "" : "decoding changed valid text";
    }
    if (decoded == input || !base::is_valid_utf8(decoded)) {
        return "decoding left invalid bytes in the text";
    }
    return {};
}

void decode(benchmark::State& state, Sample kind) {
    const std::string input = make_sample(kind, static_cast<std::size_t>(state.range(0)));
    if (const std::string wrong = check_decoding(kind, input); !wrong.empty()) {
        state.SkipWithError(wrong.c_str());
        return;
    }
    for ([[maybe_unused]] auto _ : state) {
        std::string text = base::decode_utf8_lossy(input);
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void copy(benchmark::State& state, Sample kind) {
    const std::string input = make_sample(kind, static_cast<std::size_t>(state.range(0)));
    for ([[maybe_unused]] auto _ : state) {
        std::string text(input);
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

void register_decode_benchmarks(bool smoke) {
    const std::int64_t size = (smoke ? 1 : 16) * kMebibyte;
    auto configure = [&](benchmark::internal::Benchmark* registered) {
        once_if_smoke(registered->Arg(size)->Unit(benchmark::kMillisecond), smoke);
    };
    for (const auto& [name, kind] :
         {std::pair{"utf8_valid", Sample::valid},
          std::pair{"utf8_invalid_sprinkled", Sample::invalid_sprinkled}}) {
        const std::string family = name;
        configure(benchmark::RegisterBenchmark((family + "/decode_lossy").c_str(), decode, kind));
        configure(benchmark::RegisterBenchmark((family + "/copy").c_str(), copy, kind));
    }
}

}  // namespace bench
