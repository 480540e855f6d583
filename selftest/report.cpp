/*
 * Takes the console report of a finished run apart and builds the texts its parts are compared
 * with. parse_report works from both ends: it takes the running line and the result lines from the
 * front, finds the summary from the back, and treats what lies between as the failures section.
 * The helpers share a string_view that shrinks as lines are taken, so each step resumes where the
 * last one stopped, and the parts are copied into strings before they are returned. A departure
 * from the shape that a check detects ends the parse with an error text and no value. The text of
 * a captured block can then go to parse_failure_text.
 */
#include "selftest/report.hpp"

#include <cctype>
#include <regex>

namespace selftest {

namespace {

// The same title opens the failures section and heads its closing list. The leading line feed
// makes it match at a line start only.
constexpr std::string_view kFailuresTitle = "\nfailures:\n";
constexpr std::string_view kSummaryStart = "\ntest result: ";

// Takes one line (without its "\n") from the front of `text`.
std::optional<std::string_view> take_line(std::string_view& text) {
    const auto end = text.find('\n');
    // `text` is left untouched here, so parse_report can still quote the unfinished line in its
    // error.
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const auto line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return line;
}

std::optional<ResultLine> result_line(std::string_view line) {
    // "ignored.*" keeps whatever follows the word, such as a reason, in the result. A name may not
    // contain spaces, so a line with "(repetition 2)" after the name does not match.
    static const std::regex shape(R"(test (\S+) \.\.\. (ok|FAILED|ignored.*))");
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_match(line.begin(), line.end(), match, shape)) {
        return std::nullopt;
    }
    return ResultLine{match[1].str(), match[2].str()};
}

std::optional<LongRunningLine> long_running_line(std::string_view line) {
    static const std::regex shape(R"(test (\S+) has been running for over (\d+) seconds)");
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_match(line.begin(), line.end(), match, shape)) {
        return std::nullopt;
    }
    // The 0 is filled in by parse_report, which knows how many results came before.
    return LongRunningLine{match[1].str(), static_cast<unsigned>(std::stoul(match[2].str())), 0};
}

// Splits "---- <name> stdout ----\n<text>\n" blocks, one after the other.
std::optional<std::vector<CapturedBlock>> split_blocks(std::string_view blocks) {
    static const std::regex header(R"(---- (\S+) stdout ----)");
    std::vector<CapturedBlock> found;
    while (!blocks.empty()) {
        const auto header_line = take_line(blocks);
        std::match_results<std::string_view::const_iterator> match;
        if (!header_line ||
            !std::regex_match(header_line->begin(), header_line->end(), match, header)) {
            return std::nullopt;
        }
        // The block runs to the next header at a line start, or to the end.
        std::size_t end = 0;
        // Captured output may itself hold lines that start with "---- ". Such a line ends the
        // block only if it has the full header shape; otherwise the search goes on one character
        // further.
        for (;;) {
            end = blocks.find("\n---- ", end);
            if (end == std::string_view::npos) {
                break;
            }
            const auto next_line_end = blocks.find('\n', end + 1);
            // Without a further line feed the length is larger than what is left, and substr cuts
            // it to the rest of the text.
            const auto candidate = blocks.substr(end + 1, next_line_end - end - 1);
            if (std::regex_match(candidate.begin(), candidate.end(), header)) {
                break;
            }
            ++end;
        }
        // The line feed before the next header belongs to this body, so the remaining text starts
        // exactly at "---- ". For "x\n\n---- b stdout ----\n", `end` is 2, the body is "x\n\n" and
        // the stored text is "x\n".
        const auto body = end == std::string_view::npos ? blocks : blocks.substr(0, end + 1);
        if (!body.ends_with('\n')) {
            return std::nullopt;
        }
        found.push_back({match[1].str(), std::string(body.substr(0, body.size() - 1))});
        blocks.remove_prefix(body.size());
    }
    return found;
}

}  // namespace

ParsedReport parse_report(std::string_view text) {
    Report report;
    if (!text.starts_with("\nrunning ")) {
        return {std::nullopt, R"(the report does not begin with "\nrunning ")"};
    }
    text.remove_prefix(1);
    report.running_line = std::string(*take_line(text));

    // The empty line after the results stops this loop, so the summary, which also starts with
    // "test ", is not taken for a result.
    while (text.starts_with("test ")) {
        const auto line = take_line(text);
        if (!line) {
            return {std::nullopt, "unfinished result line: " + std::string(text)};
        }
        // This has to be tried first, since such a note would be refused as a malformed result
        // line.
        if (auto note = long_running_line(*line)) {
            note->results_before = report.results.size();
            report.long_running.push_back(std::move(*note));
            continue;
        }
        const auto parsed = result_line(*line);
        if (!parsed) {
            return {std::nullopt, "malformed result line: " + std::string(*line)};
        }
        report.results.push_back(*parsed);
    }

    // A failed test's captured output may contain this text too, so the last occurrence is taken.
    const auto summary_at = text.rfind(kSummaryStart);
    if (summary_at == std::string_view::npos) {
        return {std::nullopt, "no \"test result: \" summary"};
    }
    auto summary = text.substr(summary_at + kSummaryStart.size());
    // The first line feed must be the first of the closing two. A tally after the summary, as a
    // repeated run prints, is therefore an error here.
    if (!summary.ends_with("\n\n") || summary.find('\n') != summary.size() - 2) {
        return {std::nullopt, "the summary is not one line followed by an empty line"};
    }
    report.summary = std::string(summary.substr(0, summary.size() - 2));

    auto sections = text.substr(0, summary_at);
    if (sections.empty()) {
        return {report, ""};
    }
    if (!sections.starts_with(kFailuresTitle)) {
        return {std::nullopt, "unexpected text between the result lines and the summary: " +
                                  std::string(sections)};
    }
    sections.remove_prefix(kFailuresTitle.size());
    // Searching from the back again skips a title inside captured output. The opening title is
    // already removed, so it cannot be mistaken for the list's.
    const auto list_at = sections.rfind(kFailuresTitle);
    if (list_at == std::string_view::npos) {
        return {std::nullopt, "the failures section has no closing list"};
    }

    auto list = sections.substr(list_at + kFailuresTitle.size());
    while (!list.empty()) {
        const auto line = take_line(list);
        if (!line || !line->starts_with("    ")) {
            return {std::nullopt, "malformed failures list"};
        }
        report.failed_list.emplace_back(line->substr(4));
    }

    auto blocks = sections.substr(0, list_at);
    // Without captured output the two titles follow each other directly, `list_at` is 0 and no
    // blocks are read.
    if (!blocks.empty()) {
        if (!blocks.starts_with('\n')) {
            return {std::nullopt, "no empty line before the captured output"};
        }
        blocks.remove_prefix(1);
        auto split = split_blocks(blocks);
        if (!split) {
            return {std::nullopt, "malformed captured-output blocks"};
        }
        report.captured = std::move(*split);
    }
    return {report, ""};
}

ParsedFailure parse_failure_text(std::string_view captured) {
    static const std::regex location(R"(thread '([^']+)' \((\d+)\) failed at (.+):(\d+):(\d+):)");
    if (!captured.starts_with('\n')) {
        return {std::nullopt, "the failure text does not begin with an empty line"};
    }
    captured.remove_prefix(1);
    const auto line = take_line(captured);
    std::match_results<std::string_view::const_iterator> match;
    if (!line || !std::regex_match(line->begin(), line->end(), match, location)) {
        return {
            std::nullopt,
            "no location line of the shape \"thread '<name>' (<id>) failed at <file>:<line>:<col>:\""};
    }
    if (!captured.ends_with('\n')) {
        return {std::nullopt, "the message does not end with a line feed"};
    }
    FailureText failure;
    failure.thread_name = match[1].str();
    failure.file = match[3].str();
    failure.line = static_cast<unsigned>(std::stoul(match[4].str()));
    failure.column = static_cast<unsigned>(std::stoul(match[5].str()));
    // Only the final line feed is dropped. A message of several lines, or one that ends in a line
    // feed itself, is kept whole.
    failure.message = std::string(captured.substr(0, captured.size() - 1));
    return {failure, ""};
}

bool summary_matches(std::string_view summary, std::string_view head) {
    if (!summary.starts_with(head)) {
        return false;
    }
    static const std::regex seconds(R"(\d+\.\d\ds)");
    const auto rest = summary.substr(head.size());
    // The rest must be the time and nothing else, so "0.01s" matches while "0.1s" or trailing text
    // does not.
    return std::regex_match(rest.begin(), rest.end(), seconds);
}

std::string running_line(std::size_t selected) {
    // Zero takes the plural, "running 0 tests".
    return "running " + std::to_string(selected) + (selected == 1 ? " test" : " tests");
}

std::string summary_head(const SummaryCounts& counts) {
    // Failures alone decide the first word; a run whose tests were all ignored is still "ok". The
    // text stops right before the time, as summary_matches expects of its head.
    return std::string(counts.failed == 0 ? "ok" : "FAILED") + ". " +
           std::to_string(counts.passed) + " passed; " + std::to_string(counts.failed) +
           " failed; " + std::to_string(counts.ignored) + " ignored; 0 measured; " +
           std::to_string(counts.filtered_out) + " filtered out; finished in ";
}

}  // namespace selftest
