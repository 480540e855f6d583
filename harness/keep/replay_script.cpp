/*
 * Turns the recording of one test into the text of a POSIX shell script that repeats its tool
 * runs. Script joins a header, the commands for each recorded step in order, and an ending for
 * spawned runs that the test did not wait for. The header sets the shell variables homeN, pidN and
 * rdN to nothing; the steps fill them, and the script's cleanup reads them, so the numbering has
 * to agree in all three. Recorded home paths are cut out of the text by pieces() and become homeN
 * variables, because the replay makes new homes. Text then goes two ways: ShownLine builds lines
 * for the reader, and word() builds words of commands.
 */
#include "harness/keep/replay_script.hpp"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <tuple>
#include <variant>
#include <vector>

#include "harness/text/shell_text.hpp"

namespace harness {
namespace {

// The fixed part of every script: showing text, making a home, quoting a
// word as the transcript does, giving a run its pipes, showing what a run
// did, ending a spawned run, removing a tree.
constexpr std::string_view kFunctions = R"sh(fail() {
  printf 'replay: %s\n' "$1" >&2
  exit 1
}

# Everything the script shows goes through say or show_stream. A write that
# fails means the reader of standard output is gone (a pipe closed early, as
# `| head` closes it); the script then ends as on an interrupt. With SIGPIPE
# ignored the write fails with EPIPE; otherwise SIGPIPE comes first, and the
# PIPE trap keeps it from killing the shell before its EXIT trap.
say() { # <format> [<argument>...]
  printf -- "$@" 2>/dev/null || reader_gone
}

reader_gone() {
  [ -z "$gone" ] || return 0
  gone=1
  trap '' PIPE
  # What is still to say (KEEP=1's notices) goes to standard error.
  exec 1>&2
  exit 141
}

# A run whose program cannot be started would only end with status 127 or
# 126, so the replay says so and stops.
can_start() { # <program>
  case $1 in
    */*)
      [ -f "$1" ] && [ -x "$1" ] && return 0
      if [ -e "$1" ]; then
        why='it is not an executable file'
      else
        why='no such file'
      fi
      ;;
    *)
      command -v -- "$1" >/dev/null 2>&1 && return 0
      why='no such program in PATH'
      ;;
  esac
  show_word "$1"
  fail "cannot start $shown: $why"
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

# A word of a command line in $shown, as the transcript shows it: bare when
# it holds only plain characters, in single quotes when it is printable
# UTF-8, and as $'...' with \xHH escapes when it is not.
show_word() { # <word>
  case $1 in
    '' | *[!ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.,/:=@%+-]*) ;;
    *)
      shown=$1
      return
      ;;
  esac
  shown=$(printf '%s' "$1" | od -An -v -tu1 | LC_ALL=C awk '
function plain(c) {
  return (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) ||
    c == 95 || c == 45 || c == 46 || c == 44 || c == 47 || c == 58 || c == 61 ||
    c == 64 || c == 37 || c == 43
}
function hidden(c) {
  return c < 32 || c == 127 || (c >= 128 && c < 160) || c == 173 ||
    (c >= 8203 && c <= 8207) || (c >= 8232 && c <= 8238) || (c >= 8288 && c <= 8303) ||
    c == 65279 || (c >= 65529 && c <= 65531) || c == 65534 || c == 65535
}
# Whether the bytes are UTF-8 (no overlong form, surrogate or value above
# U+10FFFF) without a character a terminal hides or that reorders text.
function printable(   i, k, lead, need, low, high, c) {
  for (i = 0; i < n; i += need + 1) {
    lead = b[i]; need = 0; low = 128; high = 191; c = lead
    if (lead >= 194 && lead <= 223) { need = 1; c = lead - 192 }
    else if (lead >= 224 && lead <= 239) {
      need = 2; c = lead - 224
      if (lead == 224) low = 160; else if (lead == 237) high = 159
    } else if (lead >= 240 && lead <= 244) {
      need = 3; c = lead - 240
      if (lead == 240) low = 144; else if (lead == 244) high = 143
    } else if (lead >= 128) return 0
    for (k = 1; k <= need; k++) {
      if (i + k >= n || b[i + k] < low || b[i + k] > high) return 0
      low = 128; high = 191
      c = c * 64 + b[i + k] - 128
    }
    if (hidden(c)) return 0
  }
  return 1
}
{ for (f = 1; f <= NF; f++) b[n++] = $f + 0 }
END {
  if (printable()) {
    printf "\047"
    for (i = 0; i < n; i++) if (b[i] == 39) printf "\047\\\047\047"; else printf "%c", b[i]
    printf "\047"
    exit
  }
  printf "$\047"
  for (i = 0; i < n; i++) {
    if (b[i] == 39 || b[i] == 92) printf "\\%c", b[i]
    else if (b[i] >= 32 && b[i] < 127) printf "%c", b[i]
    else printf "\\x%02X", b[i]
  }
  printf "\047"
}')
}

# Each run writes to pipes, as in the tests: a named pipe per stream, read
# by a cat of its own into a file that show_end shows once the run is over.
# Sets $readers to the two readers' pids. The script opens the pipes' other
# ends itself, as descriptors 4 and 5, and holds them until the run has its
# copies, so that no reader waits to open its pipe for a run that was killed
# before it opened its end.
open_pipes() { # <run>
  mkfifo -- "$out/$1.stdout.pipe" "$out/$1.stderr.pipe" ||
    fail "cannot make the pipes of run $1"
  cat <"$out/$1.stdout.pipe" >"$out/$1.stdout" 3<&- &
  readers=$!
  cat <"$out/$1.stderr.pipe" >"$out/$1.stderr" 3<&- &
  readers="$readers $!"
  exec 4>"$out/$1.stdout.pipe" 5>"$out/$1.stderr.pipe"
}

show_stream() { # <file> <title>
  size=$(wc -c <"$1" | tr -d ' ')
  if [ "$size" -eq 0 ]; then
    say '%s: empty\n' "$2"
    return
  fi
  say '%s, %s bytes:\n' "$2" "$size"
  cat -- "$1" 2>/dev/null || reader_gone
  if [ "$(tail -c 1 -- "$1" | od -An -to1 | tr -d ' \n')" != 012 ]; then
    say '\n(no line feed at the end)\n'
  fi
}

# Shows how a run ended and what came through its pipes, once their readers
# are done.
show_end() { # <run> <status>
  run=$1
  status=$2
  if [ "$status" -gt 128 ]; then
    say '-- run %s ended: exit status %s (a shell shows a death by signal N as 128 + N)\n' "$run" "$status"
  else
    say '-- run %s ended: exit status %s\n' "$run" "$status"
  fi
  show_stream "$out/$run.stdout" 'standard output'
  show_stream "$out/$run.stderr" 'standard error'
}

# A spawned run that the test left running is ended as the program ends it
# after a run: SIGTERM, then SIGKILL half a second later.
end_spawned() { # <pid>; sets $status
  kill -s TERM "$1" 2>/dev/null
  tries=0
  while [ "$tries" -lt 5 ] && kill -s 0 "$1" 2>/dev/null; do
    sleep 0.1
    tries=$((tries + 1))
  done
  kill -s KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  status=$?
}

remove_tree() { # <folder>
  [ -n "$1" ] || return 0
  # A tool may leave folders it cannot be emptied of; find never follows links.
  find "$1" -type d ! -perm -u+rwx -exec chmod u+rwx {} \; 2>/dev/null
  rm -rf -- "$1"
}
)sh";

// The text starts in the middle of a sentence: header() writes the first line, which ends in
// "made", and this goes on from there. Each line needs its leading # because the shell reads the
// text as part of the script.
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
    "# input, as a test's shares the program's. Each run writes its standard output\n"
    "# and error to pipes, as in the tests, and what came through them is shown\n"
    "# when it ends. The fixed pauses are kept. A run the test stopped is stopped\n"
    "# with SIGKILL; one it left running is ended at the end. A tool that cannot\n"
    "# be started stops the script with status 1. When the script ends early (a\n"
    "# signal, or its output's reader gone, as with `| head`), it kills the runs\n"
    "# still going and removes what it made, as at its end. Arguments, values and\n"
    "# bytes are written so that no byte of them is ever read by the shell as code.\n";

// `pattern` with each "{}" replaced by the next value, left to right.
std::string shell(std::string_view pattern, std::initializer_list<std::string_view> values) {
    // The search goes on in `pattern` after each hole, so a "{}" inside a value is copied and not
    // filled: "{}={}" with the values a and {} gives a={}. Once the values run out, the rest of
    // the pattern is copied as it stands. The values are views, which is enough for the
    // temporaries that callers pass, since those live until the whole call expression ends.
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

// Seconds with three decimals, so 1500 ms is shown as "1.500 s".
std::string time_shown(RunClock::duration at) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", std::chrono::duration<double>(at).count());
    return text;
}

// A pause for sleep(1): seconds with up to three decimals.
std::string sleep_argument(std::chrono::nanoseconds planned) {
    // Anything below a millisecond is cut off, so a pause of 0.4 ms becomes "0".
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(planned).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    std::string shown = text;
    // The decimal point stops the erasing, so zeros of the whole part stay: 1500 ms goes from
    // "1.500" to "1.5", and 10 s from "10.000" to "10." and then, by the step below, to "10".
    shown.erase(shown.find_last_not_of('0') + 1);
    if (shown.back() == '.') {
        shown.pop_back();
    }
    return shown;
}

// A name a POSIX shell can assign, export and unset.
bool shell_variable_name(std::string_view name) {
    // The ranges are written out, so the locale has no say in what counts as a letter.
    const auto word = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_';
    };
    // A name such as "1A" has only allowed characters but is still no shell name. An empty name is
    // refused below as well, since all_of holds for an empty range.
    const bool leading_digit = !name.empty() && name[0] >= '0' && name[0] <= '9';
    return !name.empty() && !leading_digit && std::all_of(name.begin(), name.end(), word);
}

// Indexes count from 0 and the script's names from 1, so homes[0] is home1, the same number that
// the script shows to its reader.
std::string home_variable(std::size_t index) { return "home" + std::to_string(index + 1); }

// Set only for spawned runs. It is empty before the run starts and again once the script has
// waited for it, and the script tests for that before it uses the pid.
std::string pid_variable(std::size_t run) { return "pid" + std::to_string(run + 1); }

// The pids of the two readers of a run's pipes.
std::string readers_variable(std::size_t run) { return "rd" + std::to_string(run + 1); }

// Text as the script writes it: literal bytes, or the path of one of the
// replay's homes (where the record had the test's).
struct HomeRef {
    // The index into the recording's homes; home_variable turns it into the shell name.
    std::size_t index = 0;
};
using Piece = std::variant<std::string, HomeRef>;

// A printf format and its arguments that print the pieces exactly.
std::pair<std::string, std::string> printf_of(const std::vector<Piece>& pieces) {
    // Format and arguments grow together, one "%s" for each home, so they match in number and
    // order: home 0 followed by home 1 gives the format %s%s and the arguments "$home1" "$home2".
    // The arguments start with a space, so they can be put straight after the closing quote of the
    // format.
    std::string format;
    std::string arguments;
    for (const Piece& piece : pieces) {
        if (const auto* literal = std::get_if<std::string>(&piece)) {
            // Literal text becomes part of a printf format, where a percent sign or a backslash of
            // its own would otherwise be taken as a directive.
            format += printf_escaped(*literal);
        } else {
            format += "%s";
            arguments += shell(" \"${}\"", {home_variable(std::get<HomeRef>(piece).index)});
        }
    }
    return {format, arguments};
}

// A line for the person who runs the script, printed when it is reached:
// `setup` makes the variables that `arguments` name.
struct ShownLine {
    // These lines must run before the `say` line, and text() puts them first.
    std::string setup;
    std::string format;
    std::string arguments;
    // Counts the words added by add_shown, so that each gets a variable of its own: w1, w2 and so
    // on.
    std::size_t words = 0;

    // For text that is known now. It goes into the format itself and needs no shell variable.
    void add_text(std::string_view text) { format += printf_escaped(text); }

    // A word known only when the script runs, quoted then by show_word.
    void add_shown(const std::string& expression) {
        // show_word leaves its result in $shown and overwrites it on the next call, so the result
        // is copied to wN at once. A line with two such words would otherwise print the second one
        // twice.
        const std::string variable = "w" + std::to_string(++words);
        setup += shell("show_word {}\n{}=$shown\n", {expression, variable});
        format += "%s";
        arguments += shell(" \"${}\"", {variable});
    }

    // The format stands in single quotes, so what is added to it has to be escaped first. The line
    // feed is left as \n for the shell's printf to make.
    std::string text() const { return shell("{}say '{}\\n'{}\n", {setup, format, arguments}); }
};

std::string say_pieces(const std::vector<Piece>& pieces) {
    ShownLine line;
    // The line has no setup here: homes are passed to printf as they are, without the quoting that
    // show_word would add.
    std::tie(line.format, line.arguments) = printf_of(pieces);
    return line.text();
}

// Writes the script for one recording. It keeps a reference, so the recording must outlive it. Its
// methods only return text and change no state, which leaves the order of the script to text()
// alone.
class Script {
public:
    explicit Script(const TestRecording& recording) : recording_(recording) {
        if (!recording.runs.empty()) {
            // The first run's program is taken as the tool that ROOK can replace. Runs of the same
            // program are written with "$ROOK" and others keep their own path. Without runs tool_
            // stays empty, and the header leaves out ROOK and its check.
            tool_ = recording.runs.front().program;
        }
    }

    std::string text() const {
        // The header comes first because the steps call its functions, fill its variables and rely
        // on its traps to clean up.
        std::string script = header();
        for (const RecordedStep& step : recording_.steps) {
            script += this->step(step);
        }
        return script + ending();
    }

private:
    // `text` cut where a recorded home's path stands in it.
    std::vector<Piece> pieces(std::string_view text) const {
        // Each round finds the home that occurs first in the rest of the text. With home 0 at
        // /tmp/h, "--dir=/tmp/h/x" becomes "--dir=", HomeRef 0 and "/x". A home is found anywhere
        // in the text, not only at its start. Empty text gives no pieces at all, and word() relies
        // on that.
        std::vector<Piece> found;
        std::size_t from = 0;
        while (from < text.size()) {
            std::optional<std::pair<std::size_t, std::size_t>> nearest;  // where, which home
            for (std::size_t i = 0; i < recording_.homes.size(); ++i) {
                const std::string home = recording_.homes[i].string();
                // An empty home would match at `from` and move it on by nothing, so the loop would
                // not end.
                const std::size_t at =
                    home.empty() ? std::string_view::npos : text.find(home, from);
                // The comparison is strict, so when two homes match at the same place the one
                // recorded first is taken.
                if (at != std::string_view::npos && (!nearest || at < nearest->first)) {
                    nearest = {at, i};
                }
            }
            if (!nearest) {
                found.emplace_back(std::string(text.substr(from)));
                break;
            }
            // When a home starts right at `from`, as at the start of the text or directly after
            // another home, no empty literal is added.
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

    // A word of a command line, quoted as the transcript quotes it; where a
    // home's path stands in it, by the script, as the home is known then.
    void add_word(ShownLine& line, std::string_view bytes) const {
        // Without a home in it the word is known now, and shown_word can quote it here. With one,
        // the quoting depends on the path that the replay's home gets, so show_word has to do it
        // while the script runs.
        const std::vector<Piece> parts = pieces(bytes);
        const bool fixed = std::none_of(parts.begin(), parts.end(), [](const Piece& piece) {
            return std::holds_alternative<HomeRef>(piece);
        });
        if (fixed) {
            line.add_text(shown_word(bytes));
            return;
        }
        // The name passed to word() is the one add_shown is about to take, so wN first holds the
        // raw bytes and then their quoted form. word() adds its lines to line.setup before
        // add_shown adds its own, because arguments are evaluated before the call, so the variable
        // is set by the time show_word reads it.
        line.add_shown(word(bytes, "w" + std::to_string(line.words + 1), line.setup));
    }

    // The bytes as one shell word. Printable ASCII goes in single quotes; a
    // word with any other byte is made into `variable` first, by printf with
    // a final "." that keeps the command substitution from dropping final
    // line feeds, and `setup` receives those lines.
    std::string word(std::string_view bytes, const std::string& variable,
                     std::string& setup) const {
        const std::vector<Piece> parts = pieces(bytes);
        // An empty argument still has to be written as a word, or the ones after it would move up
        // a place.
        if (parts.empty()) {
            return "''";
        }
        // A home counts as printable whatever its path holds, because the script only names its
        // variable in double quotes.
        const bool printable = std::all_of(parts.begin(), parts.end(), [](const Piece& piece) {
            const auto* literal = std::get_if<std::string>(&piece);
            return literal == nullptr || printable_ascii(*literal);
        });
        if (!printable) {
            const auto [format, arguments] = printf_of(parts);
            // The caller has to place `setup` before the command and pass a name that no other
            // word of that command uses. For "a" with a line feed, printf writes a, the line feed
            // and the dot; the substitution keeps them all, since the last byte is the dot, and
            // ${...%.} then takes the dot away.
            setup += shell("  {}=$(printf -- '{}.'{})\n  {}=${{}%.}\n",
                           {variable, format, arguments, variable, variable});
            return shell("\"${}\"", {variable});
        }
        // The quoted parts stand side by side without a space, so the shell joins them into one
        // word: home 0 followed by /x becomes "$home1" and then the quoted /x.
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

    // The slash is part of the comparison, so with a home at /tmp/h the path /tmp/h2/x is not
    // inside it. The home itself counts as inside.
    bool in_a_home(const std::filesystem::path& path) const {
        const std::string text = path.string();
        return std::any_of(recording_.homes.begin(), recording_.homes.end(),
                           [&](const std::filesystem::path& home) {
                               return text == home.string() ||
                                      text.starts_with(home.string() + "/");
                           });
    }

    std::string header() const {
        // The test's name goes into a shell comment through visible_line, since a raw line feed in
        // it would end the comment and leave the rest of the name as a command.
        std::string text =
            "#!/bin/sh\n# Repeats the tool runs of the test " + visible_line(recording_.test);
        if (recording_.repetition) {
            text += shell(" (repetition {})", {std::to_string(*recording_.repetition)});
        }
        text += " as native_rook made\n";
        text += kAbout;
        // With set -u, reading a variable that was never set is an error. That is why the
        // variables of homes, pids and readers are set to nothing below: cleanup reads them even
        // when the script ends before the first step.
        text += "set -u\n";
        if (tool_) {
            // A ROOK that is set and not empty in the environment wins over the recorded program.
            text += shell("ROOK=${ROOK:-{}}\n", {quoted_for_shell(*tool_)});
        }
        // Collects the part of cleanup that kills. The tests for an empty variable skip runs that
        // have not started or were already waited for, whose pids may by then belong to another
        // process.
        std::string kill_spawned;
        for (std::size_t i = 0; i < recording_.runs.size(); ++i) {
            if (recording_.runs[i].background) {
                text += pid_variable(i) + "=\n";
                kill_spawned += shell("  [ -z \"${}\" ] || kill -s KILL \"${}\" 2>/dev/null\n",
                                      {pid_variable(i), pid_variable(i)});
            }
            // Two pids, split by the shell.
            text += readers_variable(i) + "=\n";
            kill_spawned += shell("  [ -z \"${}\" ] || kill -s KILL ${} 2>/dev/null\n",
                                  {readers_variable(i), readers_variable(i)});
        }
        // Both lists are built for all homes, made or not. A home that was not reached is still
        // empty, so it is not named, and remove_tree returns at once for it.
        std::string name_homes;
        std::string remove_homes;
        for (std::size_t i = 0; i < recording_.homes.size(); ++i) {
            const std::string home = home_variable(i);
            text += home + "=\n";
            name_homes += shell(
                "    [ -z \"${}\" ] || printf 'replay: kept home {}: %s\\n' \"${}\" 2>/dev/null\n",
                {home, std::to_string(i + 1), home});
            remove_homes += shell("    remove_tree \"${}\"\n", {home});
        }
        text += "out=\ngone=\nshown=\nreaders=\n\n";
        text += kFunctions;
        // The runs still going are killed and reaped before their homes are
        // removed, whatever ends the script: its end, a signal, or the loss
        // of its reader.
        text += shell(
            "\ncleanup() {\n"
            "  status=$?\n"
            "{}"
            "  wait 2>/dev/null\n"
            "  if [ \"${KEEP:-}\" = 1 ]; then\n"
            "{}"
            "    [ -z \"$out\" ] || printf 'replay: kept the runs'\\'' output: %s\\n' \"$out\" "
            "2>/dev/null\n"
            "  else\n"
            "{}"
            "    remove_tree \"$out\"\n"
            "  fi\n"
            "  exit \"$status\"\n"
            "}\n",
            {kill_spawned, name_homes, remove_homes});
        // The signal traps only exit, with 128 plus the signal's number (INT is 2, so 130), and
        // that exit sets off the EXIT trap. Cleanup is thus written once for all ways out. The
        // traps are set before the script makes its first folder, so an early signal leaves
        // nothing behind.
        text +=
            "trap cleanup EXIT\ntrap 'exit 129' HUP\ntrap 'exit 130' INT\ntrap 'exit 143' TERM\n"
            "trap reader_gone PIPE\n\n";
        // A tool that cannot start ends the script here, before it makes any folder. The quoted
        // name is copied out of $shown because later calls of show_word overwrite it, while the
        // title of each run of the tool needs it.
        if (tool_) {
            text += "can_start \"$ROOK\"\nshow_word \"$ROOK\"\nrook_shown=$shown\n";
        }
        // A failed redirection of a plain exec would end the shell; through `command` it only
        // fails, and descriptor 3 then reads from /dev/null. That is the case of a script started
        // with its standard input closed.
        text +=
            "# Spawned runs get the script's own standard input through descriptor 3.\n"
            "{ command exec 3<&0; } 2>/dev/null || exec 3</dev/null\n"
            "out=$(mktemp -d \"${TMPDIR:-/tmp}/native_rook-replay.XXXXXX\") ||\n"
            "  fail 'cannot make a folder for the runs'\\'' output'\n\n";
        return text;
    }

    // Gives the commands for one step, usually closed by an empty line so that the steps stand
    // apart in the script. Some steps give nothing, such as the end of a run that was not spawned.
    std::string step(const RecordedStep& step) const {
        switch (step.kind) {
            case StepKind::home_made: return home_made(step);
            case StepKind::folder_made: return folder_made(step);
            case StepKind::file_written: return file_written(step);
            case StepKind::run_started: return run_started(step);
            case StepKind::run_ended: return run_ended(step);
            case StepKind::run_stopped: return run_stopped(step);
            case StepKind::pause:
                // The pause shown and the pause made come from the same planned time, not from the
                // time it took in the test.
                return say("-- pause of " + sleep_argument(step.planned) + " s") + "sleep " +
                       sleep_argument(step.planned) + "\n\n";
        }
        return {};
    }

    // step.path has to be one of the recorded homes, as its position there picks the variable.
    // new_home leaves the new path in $made, which the next home overwrites, so it is copied to
    // homeN before anything else uses it.
    std::string home_made(const RecordedStep& step) const {
        const auto found = std::find(recording_.homes.begin(), recording_.homes.end(), step.path);
        const auto index = static_cast<std::size_t>(found - recording_.homes.begin());
        const std::string home = home_variable(index);
        return shell(
            "new_home\n{}=$made\nshow_word \"${}\"\nsay '-- home {}: %s\\n' \"$shown\"\n\n",
            {home, home, std::to_string(index + 1)});
    }

    std::string folder_made(const RecordedStep& step) const {
        // A path outside the homes would touch the reader's own files, so the script only carries
        // a comment saying what was left out.
        if (!in_a_home(step.path)) {
            return "# not repeated: the test made a folder outside its home, " +
                   visible_line(step.path.string()) + "\n\n";
        }
        std::string setup;
        const std::string path = word(step.path.string(), "path", setup);
        // -p lets the command pass when the folder is there already and makes missing parents. The
        // mode is set afterwards by chmod, on the last folder only.
        return in_subshell(setup, "mkdir -p -- " + path + "\n" + with_mode(step.mode, path)) + "\n";
    }

    std::string file_written(const RecordedStep& step) const {
        if (!in_a_home(step.path)) {
            return "# not repeated: the test wrote a file outside its home, " +
                   visible_line(step.path.string()) + "\n\n";
        }
        std::string setup;
        const std::string path = word(step.path.string(), "path", setup);
        // The chmod comes after the write: with a read-only mode set first, the redirection could
        // not open the file again for an ordinary user.
        return in_subshell(setup, shell("{} >{}\n", {writer_of(step.bytes), path}) +
                                      with_mode(step.mode, path)) +
               "\n";
    }

    // The mode the test's folder or file had, whatever this shell's umask.
    static std::string with_mode(std::optional<unsigned> mode, const std::string& path) {
        if (!mode) {
            return {};
        }
        // At least three octal digits, so 0600 is written as 600 and 0 as 000. A 32-bit value has
        // at most 11 octal digits, which fit with the closing null.
        char octal[16];
        std::snprintf(octal, sizeof octal, "%03o", *mode);
        return shell("chmod {} {}\n", {octal, path});
    }

    // Commands that need variables of their own run in a subshell.
    static std::string in_subshell(const std::string& setup, const std::string& command) {
        // Names such as `path` are used again by later steps. The subshell keeps each value inside
        // its own step, and the parentheses are left out when there is nothing to keep.
        if (setup.empty()) {
            return command;
        }
        return shell("(\n{}  {})\n", {setup, command});
    }

    // A command that writes `bytes` exactly: a printf per line, or per 64 bytes.
    static std::string writer_of(std::string_view bytes) {
        // The colon writes nothing. Redirected to a file it makes an empty one, and in front of a
        // pipe it gives the tool an end of file at once.
        if (bytes.empty()) {
            return ":";
        }
        constexpr std::size_t kChunk = 64;
        std::string text = "{\n";
        for (std::size_t from = 0; from < bytes.size();) {
            std::size_t end = bytes.find('\n', from);
            // Each piece ends after a line feed or after 64 bytes, whichever comes first: 70 bytes
            // without a line feed become pieces of 64 and 6. `end` is always past `from`, so the
            // loop ends. A cut inside a multibyte character does no harm, as the pieces are
            // written one right after the other.
            end = std::min(end == std::string_view::npos ? bytes.size() : end + 1, from + kChunk);
            text += shell("  printf -- {}\n", {printf_format(bytes.substr(from, end - from))});
            from = end;
        }
        return text + "}";
    }

    // The line of a run's environment changes, each word quoted as the
    // transcript quotes it.
    std::string shown_environment(const RecordedToolRun& run) const {
        // Goes through the changes twice, so that the values set come first and the names removed
        // after them, whatever order they were recorded in.
        ShownLine line;
        line.add_text("   environment:");
        bool set = false;
        for (const process::Command::EnvChange& change : run.environment) {
            if (change.value) {
                line.add_text(" ");
                add_word(line, change.name + "=" + *change.value);
                set = true;
            }
        }
        bool removed = false;
        for (const process::Command::EnvChange& change : run.environment) {
            if (!change.value) {
                // The separator depends on what is already on the line. With A=1 set and B and C
                // removed, it reads "environment: A=1; removed B C"; with nothing set,
                // "environment: removed B C".
                line.add_text(removed ? " " : set ? "; removed " : " removed ");
                removed = true;
                line.add_text(shown_word(change.name));
            }
        }
        return line.text();
    }

    // The subshell that sets the run's environment and becomes the tool.
    std::string tool_subshell(const RecordedToolRun& run) const {
        // The setup lines are put before the body, so the words are made before the run's
        // environment is changed. The changes stay in the subshell and do not reach the script or
        // later runs.
        std::string setup;
        std::string body;
        std::string env_words;  // variables a shell cannot name, for env(1)
        std::size_t values = 0;
        for (const process::Command::EnvChange& change : run.environment) {
            // The number goes up for each change, even one that needs no variable, so two values
            // of a run do not share a name.
            const std::string variable = "v" + std::to_string(++values);
            // A name such as "a.b" cannot be assigned in a shell, so it is handed to env as a
            // word. For removing one there is no such way here, and the script says so in a
            // comment.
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
        // env replaces itself with the program it starts, so the pid stays the same and the
        // program still sees its own arguments.
        if (!env_words.empty()) {
            command = "env" + env_words + " " + command;
        }
        // With exec the subshell becomes the tool, so the pid that the script takes for a spawned
        // run is the tool's own and a kill reaches it directly. The text ends at the parenthesis,
        // without a line feed, because run_started puts the redirections right behind it.
        return shell("(\n{}{}  exec {}\n)", {setup, body, command});
    }

    // Shows the run, checks that its program can start, opens its pipes and then starts it. The
    // title comes before the check, so the reader knows which run failed to start. A run that is
    // not spawned stands last in a pipeline behind the writer of its input, so $? is the tool's
    // status. The writer closes descriptors 4 and 5 too, since the readers see no end of file
    // while anyone holds them.
    std::string run_started(const RecordedStep& step) const {
        const RecordedToolRun& run = recording_.runs[step.run];
        const std::string number = std::to_string(step.run + 1);
        ShownLine title;
        title.add_text(
            shell("== run {} [{}], {}: ",
                  {number, time_shown(step.at), run.background ? "spawned" : "to completion"}));
        std::string check;
        // An empty tool_ equals no program, but tool_ is set whenever there is a run, so this only
        // tells the first run's program from others.
        if (run.program == tool_) {
            title.format += "%s";
            title.arguments += " \"$rook_shown\"";
            check = "can_start \"$ROOK\"\n";
        } else {
            add_word(title, run.program);
            std::string setup;
            const std::string program = word(run.program, "program", setup);
            // Unlike in tool_subshell, the setup lines run in the script itself here, because
            // can_start has to be able to end the whole script.
            check = shell("{}can_start {}\n", {setup, program});
        }
        for (const std::string& argument : run.arguments) {
            title.add_text(" ");
            add_word(title, argument);
        }
        std::string text = title.text();
        if (!run.environment.empty()) {
            text += shown_environment(run);
        }
        const std::string readers = readers_variable(step.run);
        // open_pipes sets $readers anew for each run, so the two pids are copied to this run's own
        // variable at once.
        text += shell("{}open_pipes {}\n{}=$readers\n", {check, number, readers});
        // The run gets the script's ends of its pipes; nothing else holds them.
        const std::string pipes = " >&4 2>&5 4>&- 5>&-";
        // A shell gives a background command /dev/null as its input, so the run takes the script's
        // input back from descriptor 3. The script then closes its own ends of the pipes: as long
        // as it held them, the two readers would get no end of file, and the later wait for them
        // would not return.
        if (run.background) {
            return text + shell(
                              "{} 0<&3 3<&-{} &\n{}=$!\nexec 4>&- 5>&-\n"
                              "say '-- run {} spawned, pid %s\\n' \"${}\"\n\n",
                              {tool_subshell(run), pipes, pid_variable(step.run), number,
                               pid_variable(step.run)});
        }
        // A tool that does not read all its input ends the writer by SIGPIPE
        // or, where SIGPIPE is ignored, by an error that is no news.
        const std::string input =
            run.input ? writer_of(*run.input) + " 2>/dev/null" : std::string(":");
        // The shell's own word on a run that died by a signal is left out:
        // show_end says it.
        return text + shell(
                          "{ {} 4>&- 5>&- | {} 3<&-{}\n} 2>/dev/null\nstatus=$?\n"
                          "exec 4>&- 5>&-\n{}",
                          {input, tool_subshell(run), pipes, shown_end(step.run, "")});
    }

    // Waits for the readers of a run's pipes, then shows how it ended and
    // what came through them.
    static std::string shown_end(std::size_t run, const std::string& indent) {
        // The caller must have put the run's status in $status before this, since the wait here
        // changes $?. The variable stands unquoted after wait, so its two pids become two
        // arguments. It is then emptied, so that cleanup does not signal pids that are no longer
        // the readers'.
        const std::string readers = readers_variable(run);
        return shell("{}wait ${}\n{}{}=\n{}show_end {} \"$status\"\n\n",
                     {indent, readers, indent, readers, indent, std::to_string(run + 1)});
    }

    std::string run_stopped(const RecordedStep& step) const {
        // A run that is not spawned is over before the script reaches the next step, so there is
        // nothing left to stop.
        if (!recording_.runs[step.run].background) {
            return {};
        }
        // The pid is kept after the kill, because the run still has to be waited for and shown,
        // either where the test waited for it or in ending().
        const std::string pid = pid_variable(step.run);
        return say("-- the test stopped run " + std::to_string(step.run + 1) + " with SIGKILL") +
               shell("[ -z \"${}\" ] || kill -s KILL \"${}\" 2>/dev/null\n\n", {pid, pid});
    }

    std::string run_ended(const RecordedStep& step) const {
        // Only an end that the test's own thread waited for has a fixed place among the steps.
        // Other spawned runs are left to ending(), and a run that was not spawned has shown its
        // end already in run_started.
        if (!recording_.runs[step.run].background || !step.on_test_thread) {
            return {};
        }
        const std::string number = std::to_string(step.run + 1);
        const std::string pid = pid_variable(step.run);
        std::string end = shown_end(step.run, "  ");
        // shown_end closes with an empty line; one line feed goes, so that "fi" follows directly.
        // The pid is emptied inside the block, which makes a second wait for the same run do
        // nothing.
        end.pop_back();
        return say("-- the test waits for run " + number) +
               shell(
                   "if [ -n \"${}\" ]; then\n  wait \"${}\" 2>/dev/null\n  status=$?\n  {}=\n{}fi\n\n",
                   {pid, pid, pid, end});
    }

    // This has to ask the same as run_ended: if the two differed, the end of a spawned run could
    // be left out or its wait announced twice.
    bool waited_for(std::size_t run) const {
        return std::any_of(
            recording_.steps.begin(), recording_.steps.end(), [&](const RecordedStep& step) {
                return step.kind == StepKind::run_ended && step.run == run && step.on_test_thread;
            });
    }

    // Ends the remaining spawned runs one by one, in the order they were recorded. end_spawned
    // sets $status, which show_end then reports, and the emptied pid keeps cleanup from signalling
    // the run again.
    std::string ending() const {
        std::string text;
        for (std::size_t i = 0; i < recording_.runs.size(); ++i) {
            if (!recording_.runs[i].background || waited_for(i)) {
                continue;
            }
            const std::string number = std::to_string(i + 1);
            const std::string pid = pid_variable(i);
            std::string end = shown_end(i, "  ");
            end.pop_back();
            text += say("-- run " + number + " was left running by the test; ending it") +
                    shell("if [ -n \"${}\" ]; then\n  end_spawned \"${}\"\n  {}=\n{}fi\n\n",
                          {pid, pid, pid, end});
        }
        // After this line the script runs out, and its EXIT trap removes the homes and the output,
        // or names them when KEEP is 1.
        return text + say("== the test's runs are over; it ended here");
    }

    const TestRecording& recording_;
    // Empty when the recording has no runs.
    std::optional<std::string> tool_;
};

}  // namespace

// The Script lives only for this expression, so its reference to the recording does not outlast
// the call.
std::string replay_script(const TestRecording& recording) { return Script(recording).text(); }

}  // namespace harness
