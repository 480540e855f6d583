#include "rook/perch.hpp"

#include <gtest/gtest.h>

#include "rook/error.hpp"
#include "rook/tool_testing.hpp"

namespace rook {
namespace {

namespace fs = std::filesystem;

const char* const host_record =
    R"({"rook_id":"testbird","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z","session_id":"test-session","state":"listener"})";

TEST(PerchInfoJson, WritesTheHostsRecordByteForByteAndReadsItBack) {
    PerchInfo info{"testbird",     999999,    "listen", "2026-01-01T00:00:00Z",
                   "test-session", "listener"};
    EXPECT_EQ(to_json(info), host_record);
    EXPECT_EQ(perch_info_from_json(host_record), info);
}

TEST(PerchInfoJson, ToleratesWhitespaceAndExtraMembers) {
    PerchInfo info = perch_info_from_json(
        "{ \"rook_id\": \"x\", \"pid\": 7, \"mode\": \"listen\", \"started\": \"s\",\n"
        "  \"session_id\": \"\", \"state\": \"working\", \"extra\": [\"y\"] }\n");
    EXPECT_EQ(info, (PerchInfo{"x", 7, "listen", "s", "", "working"}));
}

class PerchInfoRejectTest : public ::testing::TestWithParam<std::string> {};

TEST_P(PerchInfoRejectTest, UnusableRecordIsAnError) {
    EXPECT_THROW(perch_info_from_json(GetParam()), Error);
}

INSTANTIATE_TEST_SUITE_P(
    Records, PerchInfoRejectTest,
    ::testing::Values(
        "", "not json", "{\"rook_id\":\"x\"}",
        R"({"rook_id":"x","pid":"7","mode":"m","started":"s","session_id":"","state":"listener"})",
        R"({"rook_id":"x","pid":7,"mode":"m","started":"s","session_id":null,"state":"listener"})",
        R"({"rook_id":"x","pid":7,"mode":"m","started":"s","session_id":""})"));

TEST(NewPerchInfo, StateFollowsTheId) {
    PerchInfo normal = new_perch_info("bird", 12, "sess");
    EXPECT_EQ(normal.rook_id, "bird");
    EXPECT_EQ(normal.pid, 12);
    EXPECT_EQ(normal.session_id, "sess");
    EXPECT_EQ(normal.state, "listener");
    EXPECT_EQ(new_perch_info("bird-w3", 12, "sess").state, "working");
    // "YYYY-MM-DDTHH:MM:SSZ"
    ASSERT_EQ(normal.started.size(), 20u);
    EXPECT_EQ(normal.started[10], 'T');
    EXPECT_EQ(normal.started.back(), 'Z');
}

class PerchStoreTest : public ::testing::Test {
protected:
    testing::ToolHome home_;
    PerchStore store_{home_.rookery()};
};

TEST_F(PerchStoreTest, MissingHomeMeansNoPerches) {
    ASSERT_FALSE(fs::exists(home_.nst()));
    EXPECT_TRUE(store_.ids().empty());
    EXPECT_TRUE(store_.entries().empty());
    EXPECT_FALSE(store_.exists("bird"));
    EXPECT_FALSE(store_.remove("bird"));
    EXPECT_FALSE(fs::exists(home_.nst()));
}

TEST_F(PerchStoreTest, CreateMakesTheLayoutAndRepeatingItKeepsTheInbox) {
    store_.create(new_perch_info("bird", 1, "one"));
    EXPECT_TRUE(fs::is_directory(home_.perch("bird") / "inbox"));
    EXPECT_TRUE(fs::is_regular_file(home_.perch("bird") / "ready"));
    EXPECT_EQ(store_.read_info("bird").session_id, "one");

    testing::write_file(home_.perch("bird") / "inbox" / "waiting.msg", "kept");
    fs::remove(home_.perch("bird") / "ready");
    store_.create(new_perch_info("bird", 2, "two"));
    EXPECT_EQ(testing::read_file(home_.perch("bird") / "inbox" / "waiting.msg"), "kept");
    EXPECT_TRUE(fs::exists(home_.perch("bird") / "ready"));
    EXPECT_EQ(store_.read_info("bird").session_id, "two");
    // Only the perch folder: no aside files left in it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home_.perch("bird")))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"inbox", "info.json", "ready"}));
}

TEST_F(PerchStoreTest, RemoveTakesTheWholePerchAndLeavesOthers) {
    store_.create(new_perch_info("a", 1, ""));
    store_.create(new_perch_info("b", 1, ""));
    testing::write_file(home_.perch("a") / "inbox" / "m.msg", "x");
    EXPECT_TRUE(store_.remove("a"));
    EXPECT_FALSE(fs::exists(home_.perch("a")));
    EXPECT_EQ(store_.ids(), std::vector<std::string>{"b"});
    EXPECT_FALSE(store_.remove("a"));
    // Nothing of the removed perch stays behind anywhere under the home.
    for (const auto& entry : fs::recursive_directory_iterator(home_.nst())) {
        EXPECT_EQ(entry.path().string().find("m.msg"), std::string::npos) << entry.path();
    }
}

TEST_F(PerchStoreTest, EntriesAreSortedAndReportUnusableRecords) {
    home_.lay_perch("zeta", testing::perch_record("zeta", 5, "s", "listener"));
    home_.lay_perch("alpha", "{\"rook_id\":");
    fs::create_directories(home_.perch("mid"));  // a folder without a record
    testing::write_file(home_.rookery() / "stray-file", "not a perch");

    std::vector<PerchEntry> entries = store_.entries();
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

}  // namespace
}  // namespace rook
