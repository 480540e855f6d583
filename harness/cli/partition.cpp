/*
 * Turns a shard's option text into a Partition and back. Parsing splits the text at its first
 * colon and first slash, checks the method word and the two numbers, and gives the same error
 * message whichever piece fails; partition_text joins the pieces with the same separators.
 */
#include "harness/cli/partition.hpp"

#include "harness/cli/whole_number.hpp"

namespace harness {

base::Result<Partition> parse_partition(std::string_view text) {
    const auto refused = [text] {
        return base::Error(
            "argument for --partition must be hash:K/N or slice:K/N, with whole numbers K from 1 "
            "to N (was " +
            std::string(text) + ")");
    };
    // For "slice:2/3" the colon is at 5 and the slash at 7, so K is one character long. A slash
    // before the colon is refused because the length slash - colon - 1 would wrap around.
    const auto colon = text.find(':');
    const auto slash = text.find('/');
    if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon) {
        return refused();
    }
    Partition partition;
    const std::string_view method = text.substr(0, colon);
    if (method == "hash") {
        partition.method = PartitionMethod::hash;
    } else if (method == "slice") {
        partition.method = PartitionMethod::slice;
    } else {
        return refused();
    }
    const auto shard = parse_count(text.substr(colon + 1, slash - colon - 1));
    const auto count = parse_count(text.substr(slash + 1));
    // Refusing K = 0 and K > N also rules out N = 0.
    if (!shard || !count || shard.value() == 0 || shard.value() > count.value()) {
        return refused();
    }
    partition.shard = shard.value();
    partition.count = count.value();
    return partition;
}

std::string partition_text(const Partition& partition) {
    return std::string(partition.method == PartitionMethod::hash ? "hash" : "slice") + ":" +
           std::to_string(partition.shard) + "/" + std::to_string(partition.count);
}

}  // namespace harness
