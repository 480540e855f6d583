/*
 * Turns the variables that test engines set, together with the parsed options, into one
 * EngineSettings value. The shard is settled first: shard_of gets a result for each protocol from
 * shard_chosen_by, compares the two with each other and then with --partition, and an error there
 * ends the reading before the other settings are looked at. Those go through named, so an empty
 * value leaves them unset. Paths are only collected here; no file is touched.
 */
#include "harness/cli/engine_environment.hpp"

#include <filesystem>

#include "harness/cli/whole_number.hpp"

namespace harness {
namespace {

// A variable that is set to a value other than the empty one.
std::optional<std::string> named(const Console& console, std::string_view variable) {
    auto value = console.environment(std::string(variable));
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

std::string assignment(std::string_view variable, const std::string& value) {
    return std::string(variable) + "=" + value;
}

// The shard one protocol chooses, with how its variables read ("TOTAL=3
// INDEX=0"), for an error that has to name them.
struct ProtocolShard {
    // Already counted from 1, so the partitions of two protocols can be compared as they are.
    Partition partition;
    std::string variables;
};

base::Result<std::optional<ProtocolShard>> shard_chosen_by(const ShardProtocol& protocol,
                                                           const Console& console) {
    const std::string total_name(protocol.total);
    const std::string index_name(protocol.index);
    // Read without named, so that an empty shard variable counts as set and is refused by the
    // parsing below instead of being ignored.
    const auto total = console.environment(total_name);
    const auto index = console.environment(index_name);
    if (!total && !index) {
        return std::optional<ProtocolShard>();
    }
    if (!total || !index) {
        // Exactly one of the two is set here, which makes the dereference in the message valid.
        const std::string& set = total ? total_name : index_name;
        const std::string& unset = total ? index_name : total_name;
        return base::Error(set + " is '" + (total ? *total : *index) + "', but " + unset +
                           " is not set; set both (" + index_name + " counts from 0 below " +
                           total_name + ") or neither");
    }
    const auto count = parse_count(*total);
    // Zero is refused by itself, because no index could be below it.
    if (!count || count.value() == 0) {
        return base::Error(total_name + " is '" + *total +
                           "', but it should be a whole number from 1 (the number of shards, "
                           "which " +
                           index_name + " counts from 0 below)");
    }
    const auto shard = parse_count(*index);
    if (!shard) {
        return base::Error(index_name + " is '" + *index +
                           "', but it should be a whole number below " + total_name + " (" +
                           *total + ")");
    }
    if (shard.value() >= count.value()) {
        return base::Error(index_name + " is '" + *index + "', but it should be below " +
                           total_name + " (" + *total + "), as shards count from 0");
    }
    // A total of 3 with index 2 becomes slice 3 of 3, and the variables keep the text as it was
    // given.
    return std::optional<ProtocolShard>(
        ProtocolShard{Partition{PartitionMethod::slice, shard.value() + 1, count.value()},
                      assignment(total_name, *total) + " " + assignment(index_name, *index)});
}

base::Result<std::optional<Partition>> shard_of(const Options& options, const Console& console) {
    const auto google = shard_chosen_by(kGoogleTestSharding, console);
    if (!google) {
        return google.error();
    }
    const auto bazel = shard_chosen_by(kBazelSharding, console);
    if (!bazel) {
        return bazel.error();
    }
    const std::optional<ProtocolShard>& first = google.value();
    const std::optional<ProtocolShard>& second = bazel.value();
    // Total 4 with index 1 in both protocols gives 2 of 4 twice and passes; index 1 beside index 2
    // gives 2 of 4 and 3 of 4, which is an error.
    if (first && second && first->partition != second->partition) {
        return base::Error(first->variables + " and " + second->variables +
                           " choose different shards; set one engine's variables, or the same "
                           "shard in both");
    }
    const std::optional<ProtocolShard>& chosen = first ? first : second;
    // An option that names the very same shard is refused too.
    if (chosen && options.partition) {
        return base::Error("--partition " + partition_text(*options.partition) + " and " +
                           chosen->variables +
                           " both choose a shard; use the option or the variables, not both");
    }
    if (chosen) {
        return std::optional<Partition>(chosen->partition);
    }
    return options.partition;
}

}  // namespace

base::Result<EngineSettings> read_engine_settings(const Options& options, const Console& console) {
    auto shard = shard_of(options, console);
    if (!shard) {
        return shard.error();
    }
    EngineSettings settings;
    settings.shard = shard.value();
    // The order of this list is the order of status_files, and a file is collected even when no
    // shard was chosen.
    for (const ShardProtocol* protocol : {&kGoogleTestSharding, &kBazelSharding}) {
        if (auto file = named(console, protocol->status_file)) {
            settings.status_files.push_back(std::move(*file));
        }
    }
    settings.premature_exit_file = named(console, kPrematureExitFileVariable);
    // The option wins, and the outputs folder is then not consulted.
    if (options.keep_failed) {
        settings.keep_failed = options.keep_failed;
    } else if (const auto outputs = named(console, kUndeclaredOutputsVariable)) {
        settings.keep_failed = (std::filesystem::path(*outputs) / kKeptFolderName).string();
    }
    settings.test_only = named(console, kTestOnlyVariable);
    return settings;
}

}  // namespace harness
