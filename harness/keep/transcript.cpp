/*
 * Turns a copied test record into the text a person reads. transcript_text drives it: the header,
 * then one entry per step in recorded order, then what was left running and how the test ended.
 * The Writer only reads the recording and the home copies; steps about runs look up their details
 * in the run list by index. Paths inside a home are shortened to a label that the header explains,
 * and longer texts go through sized and block, which cap and indent them.
 */
#include "harness/keep/transcript.hpp"

#include <cstdio>

#include "harness/text/shell_text.hpp"
#include "harness/text/text_cap.hpp"

namespace harness {
namespace {

std::string seconds_shown(RunClock::duration elapsed) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", std::chrono::duration<double>(elapsed).count());
    return text;
}

// The width of 8 pads short times so that entries line up: 1.5 s gives "[   1.500 s] ". From 10000
// s on the column grows instead of cutting digits.
std::string stamp(RunClock::duration at) {
    char text[32];
    std::snprintf(text, sizeof text, "[%8.3f s] ", std::chrono::duration<double>(at).count());
    return text;
}

// The cast drops any part of a millisecond: 1,999,999 ns reads as "1 ms".
std::string milliseconds(std::chrono::nanoseconds planned) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(planned).count()) +
           " ms";
}

// A text as an indented block: each line after "    | ", and, where a line
// feed may matter, a note when the last line has none.
std::string block(std::string_view bytes, bool note_last_line_feed = true) {
    // The cap is applied to the raw bytes, before escapes such as \xHH make the text longer.
    const std::string shown = visible_text(cap_text(bytes));
    std::string text;
    std::size_t from = 0;
    // A text ending in a line feed leaves `from` at the size, so the loop ends without the note:
    // "a\n" gives one line, while "a\nb" gives two lines and the note. An empty text gives nothing
    // at all.
    while (from < shown.size()) {
        const std::size_t end = shown.find('\n', from);
        if (end == std::string::npos) {
            text += "    | " + shown.substr(from) + "\n";
            if (note_last_line_feed) {
                text += "    (no line feed at the end)\n";
            }
            break;
        }
        text += "    | " + shown.substr(from, end - from) + "\n";
        from = end + 1;
    }
    return text;
}

// The size is that of the whole text, before block caps it, so the reader can tell how much there
// was even when the middle is left out.
std::string sized(std::string_view what, std::string_view bytes) {
    if (bytes.empty()) {
        return "    " + std::string(what) + ": empty\n";
    }
    return "    " + std::string(what) + ", " + std::to_string(bytes.size()) +
           (bytes.size() == 1 ? " byte:\n" : " bytes:\n") + block(bytes);
}

std::string mode_note(std::optional<unsigned> mode) {
    if (!mode) {
        return {};
    }
    char text[32];
    // At least three octal digits, more when special bits are set: 0644 shows as 644, 0 as 000 and
    // 04755 as 4755.
    std::snprintf(text, sizeof text, " (mode %03o)", *mode);
    return text;
}

// Holds references only, so the recording and the copies must outlive it. Run indexes in the steps
// must be valid for the recording's run list, as they are used unchecked.
class Writer {
public:
    Writer(const TestRecording& recording, const std::vector<HomeCopy>& copies)
        : recording_(recording), copies_(copies) {}

    std::string header(const TestEnding& ending) const {
        std::string text = "Transcript of the test " + visible_line(recording_.test);
        if (recording_.repetition) {
            text += ", repetition " + std::to_string(*recording_.repetition);
        }
        if (recording_.attempt) {
            text += ", attempt " + std::to_string(*recording_.attempt);
        }
        text += ending.failure ? ", which failed.\n" : ", which was interrupted.\n";
        text +=
            "Its tool runs, pauses and the files it laid down, in order; times count from the\n"
            "test's start. Texts show each byte that is not printable UTF-8 as \\xHH and a\n"
            "backslash as \\\\; a text over 64 KiB keeps its first and last 32 KiB.\n"
            "replay.sh beside this file repeats the runs.\n\n";
        if (recording_.homes.empty()) {
            text += "The test made no home.\n";
        }
        for (std::size_t i = 0; i < recording_.homes.size(); ++i) {
            text += home_label(i) + " stands for " + visible_line(recording_.homes[i].string());
            // Copies are matched to homes by position, so they must come in the same order. The
            // list may be shorter: a home past its end gets its label and path but no copy or
            // notes.
            const HomeCopy* copy = i < copies_.size() ? &copies_[i] : nullptr;
            if (copy != nullptr && !copy->copy_name.empty()) {
                text += "; its copy, as the test left it: " + copy->copy_name + "/";
            }
            text += "\n";
            if (copy != nullptr) {
                for (const std::string& note : copy->notes) {
                    text += "    " + visible_line(note) + "\n";
                }
            }
        }
        return text + "\n";
    }

    std::string step(const RecordedStep& step) const {
        switch (step.kind) {
            case StepKind::home_made:
                return stamp(step.at) + "made " + shown_path(step.path) + "\n";
            case StepKind::folder_made:
                return stamp(step.at) + "made the folder " + shown_path(step.path) +
                       mode_note(step.mode) + "\n";
            case StepKind::file_written:
                return stamp(step.at) + "wrote the file " + shown_path(step.path) +
                       mode_note(step.mode) + "\n" + sized("its content", step.bytes);
            case StepKind::run_started: return run_start(step);
            case StepKind::run_ended: return run_end(step);
            case StepKind::run_stopped:
                // A run to completion is stopped only at the tool-run limit.
                return stamp(step.at) + "run " + std::to_string(step.run + 1) +
                       (recording_.runs[step.run].background
                            ? " stopped by the test: SIGKILL to its process group\n"
                            : " stopped at the tool-run limit: SIGKILL to its process group\n");
            case StepKind::pause: {
                std::string text = stamp(step.at) + "pause of " + milliseconds(step.planned);
                // `took` is still empty when the record was copied in the middle of the pause.
                return text + (step.took ? " (took " + seconds_shown(*step.took) + ")\n"
                                         : " (not over when the record ended)\n");
            }
        }
        return {};
    }

    // A run that could not start has no positive pid and is passed over, as it never ran. `when`
    // completes the sentence, so it differs between a failed and an interrupted test.
    std::string unfinished_runs(std::string_view when) const {
        std::string text;
        for (std::size_t i = 0; i < recording_.runs.size(); ++i) {
            const RecordedToolRun& run = recording_.runs[i];
            if (run.pid > 0 && !run.ended) {
                text += "Run " + std::to_string(i + 1) + " was still running " + std::string(when) +
                        ".\n";
            }
        }
        return text;
    }

private:
    std::string home_label(std::size_t index) const {
        // A single home needs no number; with two or more they become "<home 1>", "<home 2>" and
        // so on, by their order in the record.
        return recording_.homes.size() == 1 ? "<home>" : "<home " + std::to_string(index + 1) + ">";
    }

    // A path inside a home as "<home>/rest"; any other path as it is.
    std::string shown_path(const std::filesystem::path& path) const {
        for (std::size_t i = 0; i < recording_.homes.size(); ++i) {
            const std::string home = recording_.homes[i].string();
            const std::string text = path.string();
            if (text == home) {
                return home_label(i);
            }
            // The slash keeps a home from claiming a sibling whose name merely begins the same
            // way: with the home /tmp/h1, /tmp/h10/x does not match. The substr below keeps that
            // slash, so /tmp/h1/x becomes "<home>/x".
            if (text.starts_with(home + "/")) {
                return home_label(i) + visible_line(text.substr(home.size()));
            }
        }
        return visible_line(path.string());
    }

    std::string run_start(const RecordedStep& step) const {
        const RecordedToolRun& run = recording_.runs[step.run];
        std::string text = stamp(step.at) + "run " + std::to_string(step.run + 1) +
                           (run.background ? ", spawned" : ", to completion");
        text += run.pid > 0 ? " (pid " + std::to_string(run.pid) + "):\n" : ":\n";
        text += "    command: " + shown_word(run.program);
        for (const std::string& argument : run.arguments) {
            text += " " + shown_word(argument);
        }
        text += "\n    environment:";
        // A change without a value removes the variable. Removals are gathered apart, since they
        // cannot be written as NAME=value, and get a line of their own after the settings.
        std::string removed;
        for (const process::Command::EnvChange& change : run.environment) {
            if (change.value) {
                text += " " + shown_word(change.name + "=" + *change.value);
            } else {
                removed += " " + shown_word(change.name);
            }
        }
        // Tests the list of changes, not the text built from it: a run that only removes variables
        // does not have the program's own environment.
        if (run.environment.empty()) {
            text += " as the program's own";
        }
        text += "\n";
        if (!removed.empty()) {
            text += "    removed from the environment:" + removed + "\n";
        }
        if (run.background) {
            text += "    standard input: the program's own, not piped\n";
        } else if (!run.input) {
            text += "    standard input: none given (a pipe closed at once)\n";
        } else {
            text += sized("standard input, through a pipe", *run.input);
        }
        return text;
    }

    std::string run_end(const RecordedStep& step) const {
        const RecordedToolRun& run = recording_.runs[step.run];
        std::string text = stamp(step.at) + "run " + std::to_string(step.run + 1);
        // Nothing ran, so there is no duration, status or output to show, only the error.
        if (run.pid <= 0) {
            return text + " could not start: " + visible_line(run.error) + "\n";
        }
        // Both times count from the test's start, so their difference is the run's own length:
        // started at 1.2 s and ended at 3.7 s gives "2.500 s".
        text += " ended after " + seconds_shown(step.at - run.started) + ": ";
        text += run.status ? run.status->describe() : "no status: " + visible_line(run.error);
        if (run.background) {
            text += step.on_test_thread ? " (the test waited for it)"
                                        : " (reaped after the test let it go)";
        }
        text += "\n";
        constexpr std::string_view kNotRecorded =
            ": not recorded (the test read it itself, or did not wait for the run)\n";
        // A captured but silent stream reads "empty"; only one with no recorded bytes gets the
        // other text.
        text += run.stdout_bytes ? sized("standard output", *run.stdout_bytes)
                                 : "    standard output" + std::string(kNotRecorded);
        text += run.stderr_bytes ? sized("standard error", *run.stderr_bytes)
                                 : "    standard error" + std::string(kNotRecorded);
        return text;
    }

    const TestRecording& recording_;
    const std::vector<HomeCopy>& copies_;
};

}  // namespace

std::string transcript_text(const TestRecording& recording, const std::vector<HomeCopy>& copies,
                            const TestEnding& ending) {
    const Writer writer(recording, copies);
    std::string text = writer.header(ending);
    for (const RecordedStep& step : recording.steps) {
        text += writer.step(step);
    }
    text += "\n";
    for (const LeftProcess& left : ending.left_running) {
        text += visible_line(left.run_text() + " left a process running (" + left.process_text() +
                             "); it was ended") +
                "\n";
    }
    // The presence of a failure decides the ending; `interruption` is read only without one. The
    // message is passed with the line feed note off, as it is prose and not a tool's bytes.
    if (ending.failure) {
        text += writer.unfinished_runs("when the test ended");
        text += "The test failed. " + visible_line(ending.failure->location) + "\n";
        text += block(ending.failure->message, false);
    } else {
        text += writer.unfinished_runs("at the interrupt, and was ended then");
        text += "The test was still running when " + visible_line(ending.interruption) + ".\n";
    }
    return text;
}

}  // namespace harness
