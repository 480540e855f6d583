/*
 * Runs a benchmark program from its command line to its exit code. The smoke flag is taken out
 * first and the output format read next, both before Google Benchmark parses the arguments; then
 * the suite registers its benchmarks and they run through a reporter that wraps the chosen one.
 * That reporter gathers the results, from which the comparisons and the list of failed runs are
 * printed at the end.
 */
#include "bench/bench_main.hpp"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string_view>

namespace bench {
namespace {

constexpr std::string_view kSmokeFlag = "--smoke";
constexpr std::string_view kFormatFlag = "--benchmark_format=";

// The reporter for the output format the command line asks for. Google
// Benchmark keeps its parsed flags to itself, so the format is read here.
std::unique_ptr<benchmark::BenchmarkReporter> shown_reporter(int argc, char** argv) {
    // Stays "console" when no format is given; when several are, the last one wins, as the loop
    // doesn't stop at a match.
    std::string_view format = "console";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // substr() cuts at the end of the text, so an argument shorter than the flag simply
        // doesn't match.
        if (argument.substr(0, kFormatFlag.size()) == kFormatFlag) {
            format = argument.substr(kFormatFlag.size());
        }
    }
    if (format == "json") {
        return std::make_unique<benchmark::JSONReporter>();
    }
    if (format == "console") {
        return std::make_unique<benchmark::ConsoleReporter>(
            ::isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Color
                                    : benchmark::ConsoleReporter::OO_None);
    }
    // Null stands for an unsupported format, which run_benchmarks() turns into exit code 2.
    return nullptr;
}

void print_section(std::ostream& out, const std::string& title,
                   const std::vector<std::string>& lines) {
    if (lines.empty()) {
        return;
    }
    out << '\n' << title << '\n';
    for (const std::string& line : lines) {
        out << "  " << line << '\n';
    }
}

}  // namespace

// Moves the kept arguments forward in place and in order: {prog, --smoke, --x} becomes {prog, --x}
// with argc 2. The program name is never examined, so argc must be at least 1.
bool take_smoke_flag(int& argc, char** argv) {
    char** kept_end = std::remove_if(argv + 1, argv + argc,
                                     [](const char* argument) { return argument == kSmokeFlag; });
    const bool found = kept_end != argv + argc;
    argc = static_cast<int>(kept_end - argv);
    // Keeps the list null-terminated at its new length. With nothing removed this writes the slot
    // after the last argument, which main's argv has.
    argv[argc] = nullptr;
    return found;
}

benchmark::internal::Benchmark* once_if_smoke(benchmark::internal::Benchmark* benchmark,
                                              bool smoke) {
    // Applied last, this overrides an iteration count set earlier in the registration, such as
    // Iterations(4).
    return smoke ? benchmark->Iterations(1)->Repetitions(1) : benchmark;
}

int run_benchmarks(int argc, char** argv, const Suite& suite) {
    // Has to come before ReportUnrecognizedArguments(), which would reject the flag.
    const bool smoke = take_smoke_flag(argc, argv);
    // Before Initialize(), which takes the flags it knows out of argv.
    std::unique_ptr<benchmark::BenchmarkReporter> shown = shown_reporter(argc, argv);
    if (!shown) {
        std::cerr << argv[0] << ": only --benchmark_format=console or json is supported\n";
        return 2;
    }
    // Asked here because `shown` is moved into the summary reporter below.
    const bool json = dynamic_cast<benchmark::JSONReporter*>(shown.get()) != nullptr;
    suite.register_all(smoke);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    SummaryReporter reporter(std::move(shown));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // JSON output stays parseable: the summary goes to standard error then.
    std::ostream& summary = json ? std::cerr : std::cout;
    const std::string caveat = smoke ? " (smoke run: one iteration each, not a measurement)" : "";
    print_section(summary, "Comparisons, time of one iteration" + caveat + ":",
                  reporter.compare(suite.comparisons));
    // Failed runs change only the exit code: the comparisons have been printed by then.
    if (!reporter.errors().empty()) {
        std::cerr << '\n' << argv[0] << ": " << reporter.errors().size() << " run(s) failed:\n";
        for (const std::string& error : reporter.errors()) {
            std::cerr << "  " << error << '\n';
        }
        return 1;
    }
    return 0;
}

}  // namespace bench
