// A test with a fresh temporary folder of its own, removed after the test.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "process/temp_dir.hpp"

namespace test_support {

class ScratchFolderTest : public ::testing::Test {
protected:
    // A test that lays more down in SetUp calls this one first, in
    // ASSERT_NO_FATAL_FAILURE.
    void SetUp() override {
        auto made = process::TempDir::create();
        ASSERT_TRUE(made.ok()) << made.error().message();
        folder_.emplace(std::move(made).value());
    }

    const std::filesystem::path& scratch() const { return folder_->path(); }
    std::filesystem::path path(const std::string& name) const { return scratch() / name; }

private:
    std::optional<process::TempDir> folder_;
};

}  // namespace test_support
