// A staged file replaces its destination whole or not at all, and the check
// before it names what would stop it without touching anything.
#include "base/staged_file.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_support/file_text.hpp"
#include "test_support/scratch_folder.hpp"

namespace base {
namespace {

using test_support::read_file;

// Each test works in the scratch folder of the base fixture, so entries() sees what the test
// itself put there.
class StagedFileTest : public test_support::ScratchFolderTest {
protected:
    // The stream is a temporary: it is flushed and closed at the end of the statement, so the file
    // is complete before the test goes on.
    void lay_down(const std::string& name, const std::string& text) {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    // Counts by walking the folder from its first entry to the end iterator. It doesn't descend
    // into subfolders, and a link counts as one entry.
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(
            std::filesystem::directory_iterator(scratch()), std::filesystem::directory_iterator()));
    }
};

TEST_F(StagedFileTest, ReplacesTheEarlierFileOnlyWhenCommitted) {
    lay_down("doc.json", "earlier");
    auto staged = StagedFile::create(path("doc.json"));
    ASSERT_TRUE(staged.ok()) << staged.error().message();
    // write() and commit() return a std::error_code, which converts to true on an error, so
    // ASSERT_FALSE demands success.
    ASSERT_FALSE(staged.value().write("new text"));
    EXPECT_EQ(read_file(path("doc.json")), "earlier");
    ASSERT_FALSE(staged.value().commit());
    EXPECT_EQ(read_file(path("doc.json")), "new text");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(StagedFileTest, LeftUnfinishedLeavesTheEarlierFileAndNoNewOne) {
    lay_down("doc.json", "earlier");
    {
        // The inner scope ends the object's life without a commit(), so its destructor has run
        // before the checks below.
        auto staged = StagedFile::create(path("doc.json"));
        ASSERT_TRUE(staged.ok()) << staged.error().message();
        ASSERT_FALSE(staged.value().write("half"));
        EXPECT_EQ(entries(), 2u);  // the new file stands beside it meanwhile
    }
    EXPECT_EQ(read_file(path("doc.json")), "earlier");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(StagedFileTest, KeepsTheModeOfTheFileItReplacesAndWritesThroughALink) {
    lay_down("real.svg", "earlier");
    // Sets the mode explicitly, since the one lay_down() gives depends on the umask.
    ASSERT_EQ(::chmod(path("real.svg").c_str(), 0640), 0);
    // The relative target is resolved against the link's own folder, not the working directory.
    std::filesystem::create_symlink("real.svg", path("link.svg"));
    auto staged = StagedFile::create(path("link.svg"));
    ASSERT_TRUE(staged.ok()) << staged.error().message();
    ASSERT_FALSE(staged.value().write("drawn"));
    ASSERT_FALSE(staged.value().commit());
    // is_symlink() looks at the link itself, so a regular file moved over the link would fail here
    // even with the right text in it.
    EXPECT_TRUE(std::filesystem::is_symlink(path("link.svg")));
    EXPECT_EQ(read_file(path("real.svg")), "drawn");
    struct stat file {};
    ASSERT_EQ(::stat(path("real.svg").c_str(), &file), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(file.st_mode & 07777, 0640u);
}

TEST_F(StagedFileTest, TheCheckNamesWhatStopsAWriteAndChangesNothing) {
    std::filesystem::create_directory(path("folder"));
    lay_down("plain", "a file");
    struct Case {
        std::string destination;
        int error;  // 0: writable
    };
    // "plain/new.json" uses an ordinary file as a folder, which must be told apart (ENOTDIR) from
    // a folder that doesn't exist (ENOENT).
    const Case cases[] = {
        {"new.json", 0},
        {"plain", 0},
        {"folder", EISDIR},
        {"missing/new.json", ENOENT},
        {"plain/new.json", ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        // A default error_code has the value 0, so writable destinations go through the same
        // comparison.
        EXPECT_EQ(check_file_destination(path(c.destination)).value(), c.error);
        if (c.error != 0) {
            EXPECT_FALSE(StagedFile::create(path(c.destination)).ok());
        }
    }
    EXPECT_EQ(read_file(path("plain")), "a file");
    // Only "folder" and "plain" may be left: neither the checks nor the refused create() calls
    // added an entry.
    EXPECT_EQ(entries(), 2u);
}

}  // namespace
}  // namespace base
