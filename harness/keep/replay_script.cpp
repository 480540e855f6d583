#include "harness/keep/replay_script.hpp"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <variant>
#include <vector>

#include "harness/keep/shell_text.hpp"

namespace harness {
namespace {

// The fixed part of every script: making a home, showing what a run did,
// ending a spawned run, removing a tree.
constexpr std::string_view kFunctions = R"sh(fail() {
  printf 'replay: %s\n' "$1" >&2
  exit 1
}

# A fresh home as the tests make theirs: a new .tmp folder directly in the
# system temporary folder, by its absolute path.
new_home() {
  made=$(mktemp -d "${TMPDIR:-/tmp}/.tmpXXXXXX") || fail 'cannot make a home in the temporary folder'
  case $made in
    /*) ;;
    *) made=$(pwd -P)/$made ;;
  esac
}

show_stream() { # <file> <title>
  size=$(wc -c <"$1" | tr -d ' ')
  if [ "$size" -eq 0 ]; then
    printf '%s: empty\n' "$2"
    return
  fi
  printf '%s, %s bytes:\n' "$2" "$size"
  cat -- "$1"
  if [ "$(tail -c 1 -- "$1" | od -An -to1 | tr -d ' \n')" != 012 ]; then
    printf '\n(no line feed at the end)\n'
  fi
}

show_end() { # <run> <status>
  if [ "$2" -gt 128 ]; then
    printf -- '-- run %s ended: exit status %s (a shell shows a death by signal N as 128 + N)\n' "$1" "$2"
  else
    printf -- '-- run %s ended: exit status %s\n' "$1" "$2"
  fi
  show_stream "$out/$1.stdout" 'standard output'
  show_stream "$out/$1.stderr" 'standard error'
}

# A spawned run that the test left running is ended as the program ends it
# after a run: SIGTERM, then SIGKILL half a second later.
end_spawned() { # <run> <pid>
  kill -s TERM "$2" 2>/dev/null
  tries=0
  while [ "$tries" -lt 5 ] && kill -s 0 "$2" 2>/dev/null; do
    sleep 0.1
    tries=$((tries + 1))
  done
  kill -s KILL "$2" 2>/dev/null
  wait "$2"
  show_end "$1" $?
}

remove_tree() { # <folder>
  [ -n "$1" ] || return 0
  # A tool may leave folders it cannot be emptied of; find never follows links.
  find "$1" -type d ! -perm -u+rwx -exec chmod u+rwx {} \; 2>/dev/null
  rm -rf -- "$1"
}
)sh";

constexpr std::string_view kAbout =
    "# them (transcript.txt beside this script shows them), and judges nothing: it\n"
    "# prints each run's command, its exit status and what it wrote.\n"
    "#\n"
    "#   ROOK=/path/to/rook sh replay.sh   runs another tool than the one below\n"
    "#   KEEP=1 sh replay.sh               keeps the homes and the runs' output\n"
    "#\n"
    "# Each home is made as the tests make theirs, and gets the files the test laid\n"
    "# down, byte for byte, at the same points between runs. Each run gets the same\n"
    "# arguments, standard input (through a pipe) and environment changes over the\n"
    "# environment this script runs in; a spawned run shares the script's standard\n"
    "# input, as a test's shares the program's. The fixed pauses are kept. A run\n"
    "# the test stopped is stopped with SIGKILL; one it left running is ended at\n"
    "# the end. Arguments, values and bytes are written so that no byte of them\n"
    "# is ever read by the shell as code.\n";

// `pattern` with each "{}" replaced by the next value, left to right.
std::string shell(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string text;
    const auto* next = values.begin();
    std::size_t from = 0;
    for (std::size_t hole = pattern.find("{}");
         hole != std::string_view::npos && next != values.end(); hole = pattern.find("{}", from)) {
        text.append(pattern.substr(from, hole - from));
        text.append(*next++);
        from = hole + 2;
    }
    text.append(pattern.substr(from));
    return text;
}

std::string time_shown(RunClock::duration at) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", std::chrono::duration<double>(at).count());
    return text;
}

// A pause for sleep(1): seconds with up to three decimals.
std::string sleep_argument(std::chrono::nanoseconds planned) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(planned).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    std::string shown = text;
    shown.erase(shown.find_last_not_of('0') + 1);
    if (shown.back() == '.') {
        shown.pop_back();
    }
    return shown;
}

// A name a POSIX shell can assign, export and unset.
bool shell_variable_name(std::string_view name) {
    const auto word = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_';
    };
    const bool leading_digit = !name.empty() && name[0] >= '0' && name[0] <= '9';
    return !name.empty() && !leading_digit && std::all_of(name.begin(), name.end(), word);
}

std::string home_variable(std::size_t index) { return "home" + std::to_string(index + 1); }

std::string pid_variable(std::size_t run) { return "pid" + std::to_string(run + 1); }

// Text as the script writes it: literal bytes, the path of one of the
// replay's homes (where the record had the test's), or the tool's path.
struct HomeRef {
    std::size_t index = 0;
};
struct ToolRef {};
using Piece = std::variant<std::string, HomeRef, ToolRef>;

// A printf format and its arguments that print the pieces exactly.
std::pair<std::string, std::string> printf_of(const std::vector<Piece>& pieces) {
    std::string format;
    std::string arguments;
    for (const Piece& piece : pieces) {
        if (const auto* literal = std::get_if<std::string>(&piece)) {
            format += printf_escaped(*literal);
        } else if (const auto* home = std::get_if<HomeRef>(&piece)) {
            format += "%s";
            arguments += shell(" \"${}\"", {home_variable(home->index)});
        } else {
            format += "%s";
            arguments += " \"$ROOK\"";
        }
    }
    return {format, arguments};
}

// A line for the person who runs the script, printed when it is reached.
std::string say_pieces(const std::vector<Piece>& line) {
    const auto [format, arguments] = printf_of(line);
    return shell("printf -- '{}\\n'{}\n", {format, arguments});
}

class Script {
public:
    explicit Script(const TestRecording& recording) : recording_(recording) {
        if (!recording.runs.empty()) {
            tool_ = recording.runs.front().program;
        }
    }

    std::string text() const {
        std::string script = header();
        for (const RecordedStep& step : recording_.steps) {
            script += this->step(step);
        }
        return script + ending();
    }

private:
    // `text` cut where a recorded home's path stands in it.
    std::vector<Piece> pieces(std::string_view text) const {
        std::vector<Piece> found;
        std::size_t from = 0;
        while (from < text.size()) {
            std::optional<std::pair<std::size_t, std::size_t>> nearest;  // where, which home
            for (std::size_t i = 0; i < recording_.homes.size(); ++i) {
                const std::string home = recording_.homes[i].string();
                const std::size_t at =
                    home.empty() ? std::string_view::npos : text.find(home, from);
                if (at != std::string_view::npos && (!nearest || at < nearest->first)) {
                    nearest = {at, i};
                }
            }
            if (!nearest) {
                found.emplace_back(std::string(text.substr(from)));
                break;
            }
            if (nearest->first > from) {
                found.emplace_back(std::string(text.substr(from, nearest->first - from)));
            }
            found.emplace_back(HomeRef{nearest->second});
            from = nearest->first + recording_.homes[nearest->second].string().size();
        }
        return found;
    }

    // A line of printable text (from shown_word or visible_line).
    std::string say(std::string_view text) const { return say_pieces(pieces(text)); }

    // The bytes as one shell word. Printable ASCII goes in single quotes; a
    // word with any other byte is made into `variable` first, by printf with
    // a final "." that keeps the command substitution from dropping final
    // line feeds, and `setup` receives those lines.
    std::string word(std::string_view bytes, const std::string& variable,
                     std::string& setup) const {
        const std::vector<Piece> parts = pieces(bytes);
        if (parts.empty()) {
            return "''";
        }
        const bool printable = std::all_of(parts.begin(), parts.end(), [](const Piece& piece) {
            const auto* literal = std::get_if<std::string>(&piece);
            return literal == nullptr || printable_ascii(*literal);
        });
        if (!printable) {
            const auto [format, arguments] = printf_of(parts);
            setup += shell("  {}=$(printf -- '{}.'{})\n  {}=${{}%.}\n",
                           {variable, format, arguments, variable, variable});
            return shell("\"${}\"", {variable});
        }
        std::string quoted;
        for (const Piece& piece : parts) {
            if (const auto* literal = std::get_if<std::string>(&piece)) {
                quoted += quoted_for_shell(*literal);
            } else if (const auto* home = std::get_if<HomeRef>(&piece)) {
                quoted += shell("\"${}\"", {home_variable(home->index)});
            }
        }
        return quoted;
    }

    bool in_a_home(const std::filesystem::path& path) const {
        const std::string text = path.string();
        return std::any_of(recording_.homes.begin(), recording_.homes.end(),
                           [&](const std::filesystem::path& home) {
                               return text == home.string() ||
                                      text.starts_with(home.string() + "/");
                           });
    }

    std::string header() const {
        std::string text =
            "#!/bin/sh\n# Repeats the tool runs of the test " + visible_line(recording_.test);
        if (recording_.repetition) {
            text += shell(" (repetition {})", {std::to_string(*recording_.repetition)});
        }
        text += " as native_rook made\n";
        text += kAbout;
        text += "set -u\n";
        if (tool_) {
            text += shell("ROOK=${ROOK:-{}}\n", {quoted_for_shell(*tool_)});
        }
        std::string kill_spawned;
        for (std::size_t i = 0; i < recording_.runs.size(); ++i) {
            if (recording_.runs[i].background) {
                text += pid_variable(i) + "=\n";
                kill_spawned += shell("  [ -z \"${}\" ] || kill -s KILL \"${}\" 2>/dev/null\n",
                                      {pid_variable(i), pid_variable(i)});
            }
        }
        std::string name_homes;
        std::string remove_homes;
        for (std::size_t i = 0; i < recording_.homes.size(); ++i) {
            const std::string home = home_variable(i);
            text += home + "=\n";
            name_homes +=
                shell("    [ -z \"${}\" ] || printf 'replay: kept home {}: %s\\n' \"${}\"\n",
                      {home, std::to_string(i + 1), home});
            remove_homes += shell("    remove_tree \"${}\"\n", {home});
        }
        text += "out=\n\n";
        text += kFunctions;
        text += shell(
            "\ncleanup() {\n"
            "  status=$?\n"
            "{}"
            "  if [ \"${KEEP:-}\" = 1 ]; then\n"
            "{}"
            "    [ -z \"$out\" ] || printf 'replay: kept the runs'\\''s output: %s\\n' \"$out\"\n"
            "  else\n"
            "{}"
            "    remove_tree \"$out\"\n"
            "  fi\n"
            "  exit \"$status\"\n"
            "}\n",
            {kill_spawned, name_homes, remove_homes});
        text +=
            "trap cleanup EXIT\ntrap 'exit 129' HUP\ntrap 'exit 130' INT\ntrap 'exit 143' TERM\n\n"
            "# Spawned runs get the script's own standard input through descriptor 3.\n"
            "command exec 3<&0 2>/dev/null || exec 3</dev/null\n"
            "out=$(mktemp -d \"${TMPDIR:-/tmp}/native_rook-replay.XXXXXX\") ||\n"
            "  fail 'cannot make a folder for the runs'\\''s output'\n\n";
        return text;
    }

    std::string step(const RecordedStep& step) const {
        switch (step.kind) {
            case StepKind::home_made: return home_made(step);
            case StepKind::folder_made: return folder_made(step);
            case StepKind::file_written: return file_written(step);
            case StepKind::run_started: return run_started(step);
            case StepKind::run_ended: return run_ended(step);
            case StepKind::run_stopped: return run_stopped(step);
            case StepKind::pause:
                return say("-- pause of " + sleep_argument(step.planned) + " s") + "sleep " +
                       sleep_argument(step.planned) + "\n\n";
        }
        return {};
    }

    std::string home_made(const RecordedStep& step) const {
        const auto found = std::find(recording_.homes.begin(), recording_.homes.end(), step.path);
        const auto index = static_cast<std::size_t>(found - recording_.homes.begin());
        const std::string home = home_variable(index);
        return shell("new_home\n{}=$made\nprintf -- '-- home {}: %s\\n' \"${}\"\n\n",
                     {home, std::to_string(index + 1), home});
    }

    std::string folder_made(const RecordedStep& step) const {
        if (!in_a_home(step.path)) {
            return "# not repeated: the test made a folder outside its home, " +
                   visible_line(step.path.string()) + "\n\n";
        }
        std::string setup;
        const std::string path = word(step.path.string(), "path", setup);
        return in_subshell(setup, "mkdir -p -- " + path + "\n" + with_mode(step.mode, path)) + "\n";
    }

    std::string file_written(const RecordedStep& step) const {
        if (!in_a_home(step.path)) {
            return "# not repeated: the test wrote a file outside its home, " +
                   visible_line(step.path.string()) + "\n\n";
        }
        std::string setup;
        const std::string path = word(step.path.string(), "path", setup);
        return in_subshell(setup, shell("{} >{}\n", {writer_of(step.bytes), path}) +
                                      with_mode(step.mode, path)) +
               "\n";
    }

    // The mode the test's folder or file had, whatever this shell's umask.
    static std::string with_mode(std::optional<unsigned> mode, const std::string& path) {
        if (!mode) {
            return {};
        }
        char octal[16];
        std::snprintf(octal, sizeof octal, "%03o", *mode);
        return shell("chmod {} {}\n", {octal, path});
    }

    // Commands that need variables of their own run in a subshell.
    static std::string in_subshell(const std::string& setup, const std::string& command) {
        if (setup.empty()) {
            return command;
        }
        return shell("(\n{}  {})\n", {setup, command});
    }

    // A command that writes `bytes` exactly: a printf per line, or per 64 bytes.
    static std::string writer_of(std::string_view bytes) {
        if (bytes.empty()) {
            return ":";
        }
        constexpr std::size_t kChunk = 64;
        std::string text = "{\n";
        for (std::size_t from = 0; from < bytes.size();) {
            std::size_t end = bytes.find('\n', from);
            end = std::min(end == std::string_view::npos ? bytes.size() : end + 1, from + kChunk);
            text += shell("  printf -- {}\n", {printf_format(bytes.substr(from, end - from))});
            from = end;
        }
        return text + "}";
    }

    static std::string shown_arguments(const RecordedToolRun& run) {
        std::string text;
        for (const std::string& argument : run.arguments) {
            text += " " + shown_word(argument);
        }
        return text;
    }

    static std::string shown_environment(const RecordedToolRun& run) {
        std::string changes;
        std::string removed;
        for (const process::Command::EnvChange& change : run.environment) {
            if (change.value) {
                changes += " " + shown_word(change.name + "=" + *change.value);
            } else {
                removed += " " + shown_word(change.name);
            }
        }
        if (!removed.empty()) {
            changes += (changes.empty() ? " removed" : "; removed") + removed;
        }
        return changes;
    }

    // The subshell that sets the run's environment and becomes the tool.
    std::string tool_subshell(const RecordedToolRun& run) const {
        std::string setup;
        std::string body;
        std::string env_words;  // variables a shell cannot name, for env(1)
        std::size_t values = 0;
        for (const process::Command::EnvChange& change : run.environment) {
            const std::string variable = "v" + std::to_string(++values);
            if (!shell_variable_name(change.name)) {
                if (change.value) {
                    env_words += " " + word(change.name + "=" + *change.value, variable, setup);
                } else {
                    body += "  # cannot remove " + visible_line(change.name) +
                            ": not a name a POSIX shell can unset\n";
                }
            } else if (change.value) {
                body += shell("  {}={}\n  export {}\n",
                              {change.name, word(*change.value, variable, setup), change.name});
            } else {
                body += shell("  unset {}\n", {change.name});
            }
        }
        std::string command =
            run.program == tool_ ? std::string("\"$ROOK\"") : word(run.program, "program", setup);
        for (std::size_t i = 0; i < run.arguments.size(); ++i) {
            command += " " + word(run.arguments[i], "a" + std::to_string(i + 1), setup);
        }
        if (!env_words.empty()) {
            command = "env" + env_words + " " + command;
        }
        return shell("(\n{}{}  exec {}\n)", {setup, body, command});
    }

    std::string run_started(const RecordedStep& step) const {
        const RecordedToolRun& run = recording_.runs[step.run];
        const std::string number = std::to_string(step.run + 1);
        const std::string title =
            shell("== run {} [{}], {}: ",
                  {number, time_shown(step.at), run.background ? "spawned" : "to completion"});
        std::string text;
        if (run.program == tool_) {
            std::vector<Piece> line = pieces(title);
            line.emplace_back(ToolRef{});
            for (Piece& piece : pieces(shown_arguments(run))) {
                line.push_back(std::move(piece));
            }
            text = say_pieces(line);
        } else {
            text = say(title + shown_word(run.program) + shown_arguments(run));
        }
        if (!run.environment.empty()) {
            text += say("   environment:" + shown_environment(run));
        }
        const std::string outputs =
            shell(R"( >"$out/{}.stdout" 2>"$out/{}.stderr")", {number, number});
        if (run.background) {
            return text + shell(
                              "{} 0<&3 3<&-{} &\n{}=$!\nprintf -- '-- run {} spawned, pid %s\\n' "
                              "\"${}\"\n\n",
                              {tool_subshell(run), outputs, pid_variable(step.run), number,
                               pid_variable(step.run)});
        }
        const std::string input = run.input ? writer_of(*run.input) : std::string(":");
        return text + shell("{} | {} 3<&-{}\nshow_end {} $?\n\n",
                            {input, tool_subshell(run), outputs, number});
    }

    std::string run_stopped(const RecordedStep& step) const {
        if (!recording_.runs[step.run].background) {
            return {};
        }
        const std::string pid = pid_variable(step.run);
        return say("-- the test stopped run " + std::to_string(step.run + 1) + " with SIGKILL") +
               shell("[ -z \"${}\" ] || kill -s KILL \"${}\" 2>/dev/null\n\n", {pid, pid});
    }

    std::string run_ended(const RecordedStep& step) const {
        if (!recording_.runs[step.run].background || !step.on_test_thread) {
            return {};
        }
        const std::string number = std::to_string(step.run + 1);
        const std::string pid = pid_variable(step.run);
        return say("-- the test waits for run " + number) +
               shell(
                   "if [ -n \"${}\" ]; then\n  wait \"${}\"\n  status=$?\n  {}=\n"
                   "  show_end {} \"$status\"\nfi\n\n",
                   {pid, pid, pid, number});
    }

    bool waited_for(std::size_t run) const {
        return std::any_of(
            recording_.steps.begin(), recording_.steps.end(), [&](const RecordedStep& step) {
                return step.kind == StepKind::run_ended && step.run == run && step.on_test_thread;
            });
    }

    std::string ending() const {
        std::string text;
        for (std::size_t i = 0; i < recording_.runs.size(); ++i) {
            if (!recording_.runs[i].background || waited_for(i)) {
                continue;
            }
            const std::string number = std::to_string(i + 1);
            const std::string pid = pid_variable(i);
            text += say("-- run " + number + " was left running by the test; ending it") +
                    shell("if [ -n \"${}\" ]; then\n  end_spawned {} \"${}\"\n  {}=\nfi\n\n",
                          {pid, number, pid, pid});
        }
        return text + say("== the test's runs are over; it ended here");
    }

    const TestRecording& recording_;
    std::optional<std::string> tool_;
};

}  // namespace

std::string replay_script(const TestRecording& recording) { return Script(recording).text(); }

}  // namespace harness
