// The JSON writer that the JSON report and the timeline's trace share.
#include "harness/text/json_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace harness {
namespace {

TEST(JsonObject, MembersComeInTheOrderAddedWithOneCommaBetweenEach) {
    EXPECT_EQ(JsonObject().str(), "{}");
    EXPECT_EQ(JsonObject().text("only", "one").str(), R"({"only":"one"})");
    EXPECT_EQ(JsonObject()
                  .text("z", "last letter")
                  .number("a", 1)
                  .flag("yes", true)
                  .flag("no", false)
                  .raw("time", "0.250")
                  .str(),
              R"({"z":"last letter","a":1,"yes":true,"no":false,"time":0.250})");
}

TEST(JsonObject, NumbersAreWrittenInFullWhateverTheirType) {
    EXPECT_EQ(JsonObject()
                  .number("negative", -42)
                  .number("seed", std::numeric_limits<std::uint64_t>::max())
                  .number("least", std::numeric_limits<std::int64_t>::min())
                  .number("size", std::size_t{0})
                  .str(),
              R"({"negative":-42,"seed":18446744073709551615,)"
              R"("least":-9223372036854775808,"size":0})");
}

TEST(JsonObject, KeysAndTextsAreEscapedAndObjectsNest) {
    // A key or a text can hold quotes, control characters and bytes that are
    // not UTF-8; the document must stay well-formed all the same.
    const JsonObject inner = JsonObject().text("say \"hi\"", "line\none\x1b[0m\xff");
    EXPECT_EQ(JsonObject().object("args", inner).object("empty", JsonObject()).str(),
              R"({"args":{"say \"hi\"":"line\none\u001b[0m)"
              "\xef\xbf\xbd"
              R"("},"empty":{}})");
}

}  // namespace
}  // namespace harness
