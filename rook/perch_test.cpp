/*
 * Checks what PerchStore creates, finds, lists and removes, working on real folders. The tests
 * build a ToolHome and a PerchStore over its rookery folder, then lay perches down either through
 * the store or by hand, so that damaged and odd layouts can be tried too. Results are read back
 * both through the store and through std::filesystem, which keeps the store from being judged by
 * its own answers alone. The parameterized cases settle which folder contents count as a perch,
 * and the last test pins the size limit of a record.
 */
#include "rook/perch.hpp"

#include <gtest/gtest.h>

#include "rook/error.hpp"
#include "rook/tool_testing.hpp"
#include "test_support/case_label.hpp"
#include "test_support/file_text.hpp"

namespace rook {
namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;

// With the same pid and session, "bird" gives "listener" and "bird-w3" gives "working", so the id
// alone decides the state.
TEST(NewPerchInfo, StateFollowsTheId) {
    PerchInfo normal = new_perch_info("bird", 12, "sess");
    EXPECT_EQ(normal.rook_id, "bird");
    EXPECT_EQ(normal.pid, 12);
    EXPECT_EQ(normal.session_id, "sess");
    EXPECT_EQ(normal.state, "listener");
    EXPECT_EQ(new_perch_info("bird-w3", 12, "sess").state, "working");
    // "YYYY-MM-DDTHH:MM:SSZ"
    ASSERT_EQ(normal.started.size(), 20u);
    // Index 10 follows the ten characters of YYYY-MM-DD. The size is asserted first because
    // indexing or calling back() on a shorter string could be undefined.
    EXPECT_EQ(normal.started[10], 'T');
    EXPECT_EQ(normal.started.back(), 'Z');
}

class StoredPerches : public ::testing::Test {
protected:
    // Must stay above store_: members are initialized in declaration order, and store_ is built
    // from home_.rookery().
    testing::ToolHome home_;
    PerchStore store_{home_.rookery()};
};

using Result = PerchStore::Removal::Result;

TEST_F(StoredPerches, MissingHomeMeansNoPerches) {
    ASSERT_FALSE(fs::exists(home_.nst()));
    EXPECT_TRUE(store_.names().empty());
    EXPECT_TRUE(store_.entries().empty());
    EXPECT_FALSE(store_.find("bird").has_value());
    EXPECT_EQ(store_.remove("bird").result, Result::missing);
    // Neither the queries nor remove() may create the home as a side effect.
    EXPECT_FALSE(fs::exists(home_.nst()));
}

TEST_F(StoredPerches, CreateMakesTheLayoutAndRepeatingItKeepsTheInbox) {
    store_.create(new_perch_info("bird", 1, "one"));
    EXPECT_TRUE(fs::is_directory(home_.perch("bird") / "inbox"));
    EXPECT_TRUE(fs::is_regular_file(home_.perch("bird") / "ready"));
    EXPECT_EQ(store_.find("bird")->read_info().session_id, "one");

    // A planted message and a deleted marker make the second create() prove two things at once: it
    // restores what is missing and leaves the inbox contents alone.
    testing::write_file(home_.perch("bird") / "inbox" / "waiting.msg", "kept");
    fs::remove(home_.perch("bird") / "ready");
    store_.create(new_perch_info("bird", 2, "two"));
    EXPECT_EQ(test_support::read_file(home_.perch("bird") / "inbox" / "waiting.msg"), "kept");
    EXPECT_TRUE(fs::exists(home_.perch("bird") / "ready"));
    EXPECT_EQ(store_.find("bird")->read_info().session_id, "two");
    // Only the perch folder: no aside files left in it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home_.perch("bird"))) {
        names.push_back(entry.path().filename());
    }
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"inbox", "info.json", "ready"}));
}

TEST_F(StoredPerches, RemoveTakesTheWholePerchAndLeavesOthers) {
    store_.create(new_perch_info("a", 1, ""));
    store_.create(new_perch_info("b", 1, ""));
    testing::write_file(home_.perch("a") / "inbox" / "m.msg", "x");
    EXPECT_EQ(store_.remove("a").result, Result::removed);
    EXPECT_FALSE(fs::exists(home_.perch("a")));
    EXPECT_EQ(store_.names(), std::vector<std::string>{"b"});
    EXPECT_EQ(store_.remove("a").result, Result::missing);
    // is_empty() throws when the path does not exist, so this also requires the trash folder to be
    // there after a removal.
    EXPECT_TRUE(fs::is_empty(home_.nst() / "trash"));
    // Nothing of the removed perch stays behind anywhere under the home.
    for (const auto& entry : fs::recursive_directory_iterator(home_.nst())) {
        EXPECT_EQ(entry.path().string().find("m.msg"), std::string::npos) << entry.path();
    }
}

// Six things are laid in the rookery and three come back. The plain file, the folder with a line
// feed in its name and the symlink are skipped, while perch folders with a cut-off or absent
// record are still listed, with has_info false.
TEST_F(StoredPerches, EntriesAreSortedAndReportUnusableRecords) {
    home_.lay_perch("zeta", testing::perch_record("zeta", 5, "s", "listener"));
    home_.lay_perch("alpha", "{\"rook_id\":");
    fs::create_directories(home_.perch("mid"));  // a folder without a record
    testing::write_file(home_.rookery() / "stray-file", "not a perch");
    fs::create_directories(home_.rookery() / "bad\nname");  // no perch id
    // The link leads to a good perch, so following it would raise the count to four.
    fs::create_directory_symlink(home_.perch("zeta"), home_.rookery() / "link");

    std::vector<PerchEntry> entries = store_.entries();
    // The size is asserted, not just expected, because the lines below index the vector.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].id, "alpha");
    EXPECT_FALSE(entries[0].has_info);
    EXPECT_NE(entries[0].info_error.find("info.json"), std::string::npos) << entries[0].info_error;
    EXPECT_EQ(entries[1].id, "mid");
    EXPECT_FALSE(entries[1].has_info);
    EXPECT_EQ(entries[2].id, "zeta");
    ASSERT_TRUE(entries[2].has_info);
    EXPECT_EQ(entries[2].info.pid, 5);
}

// What makes a folder a perch, and that nothing else is removed.
struct FolderCase {
    const char* label;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*lay)(const testing::ToolHome& home);  // lays down "x"
    bool perch;
};

class PerchFolders : public ::testing::TestWithParam<FolderCase> {};

// find() and remove() have to agree on what a perch is. A refused folder stays on disk and comes
// with a reason.
TEST_P(PerchFolders, OnlyAPerchIsFoundAndRemoved) {
    testing::ToolHome home;
    PerchStore store(home.rookery());
    GetParam().lay(home);
    EXPECT_EQ(store.find("x").has_value(), GetParam().perch);
    PerchStore::Removal removal = store.remove("x");
    if (GetParam().perch) {
        EXPECT_EQ(removal.result, PerchStore::Removal::Result::removed);
        EXPECT_FALSE(fs::exists(home.perch("x")));
    } else {
        EXPECT_EQ(removal.result, PerchStore::Removal::Result::kept);
        EXPECT_FALSE(removal.why_kept.empty());
        // symlink_status() looks at the entry itself and does not follow it if it is a link.
        EXPECT_TRUE(fs::exists(fs::symlink_status(home.perch("x"))));
    }
}

// A readable record or a regular file named "ready" is enough on its own. An inbox does not make
// up for a damaged record, and a folder named "ready" does not count as the marker.
INSTANTIATE_TEST_SUITE_P(
    Folders, PerchFolders,
    ::testing::Values(
        FolderCase{"record_and_ready",
                   [](const testing::ToolHome& h) {
                       h.lay_perch("x", testing::perch_record("x", 1, "", "listener"));
                   },
                   true},
        FolderCase{
            "ready_only",
            [](const testing::ToolHome& h) { testing::write_file(h.perch("x") / "ready", ""); },
            true},
        FolderCase{"record_only",
                   [](const testing::ToolHome& h) {
                       testing::write_file(h.perch("x") / "info.json",
                                           testing::perch_record("x", 1, "", "listener"));
                   },
                   true},
        FolderCase{"empty_folder",
                   [](const testing::ToolHome& h) { fs::create_directories(h.perch("x")); }, false},
        FolderCase{"unreadable_record_only",
                   [](const testing::ToolHome& h) {
                       testing::write_file(h.perch("x") / "info.json", "{\"rook_id\":");
                       fs::create_directories(h.perch("x") / "inbox");
                   },
                   false},
        FolderCase{
            "ready_is_a_folder",
            [](const testing::ToolHome& h) { fs::create_directories(h.perch("x") / "ready"); },
            false},
        FolderCase{"plain_file",
                   [](const testing::ToolHome& h) { testing::write_file(h.perch("x"), "data"); },
                   false}),
    test_support::CaseLabel());

// A record of exactly `size` bytes: the host's record padded with spaces.
std::string record_of_size(std::size_t size) {
    // JSON allows whitespace after the closing brace, so the padded record stays valid. A size
    // below the record's own length would cut it instead.
    std::string record = testing::perch_record("big", 1, "s", "listener");
    record.resize(size, ' ');
    return record;
}

// Tests both sides of the limit: a record of exactly kMaxRecordSize bytes is read, one byte more
// is not. The oversized perch is still listed, with the reason in info_error.
TEST(PerchRecordSize, RecordsUpToTheLimitAreReadAndLargerOnesAreUnreadable) {
    testing::ToolHome home;
    PerchStore store(home.rookery());
    home.lay_perch("big", record_of_size(files::kMaxRecordSize));
    std::vector<PerchEntry> entries = store.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].has_info) << entries[0].info_error;

    testing::write_file(home.perch("big") / "info.json", record_of_size(files::kMaxRecordSize + 1));
    entries = store.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].has_info);
    // The limit is spelled out here as text, so a change of kMaxRecordSize needs a change of this
    // line as well.
    EXPECT_NE(entries[0].info_error.find("larger than 65536 bytes"), std::string::npos)
        << entries[0].info_error;
}

}  // namespace
}  // namespace rook
