// Text of any bytes made fit for JSON: a string of valid UTF-8.
#include "harness/text/json_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harness {
namespace {

using namespace std::string_literals;

struct JsonTextCase {
    std::string bytes;
    std::string json;  // what json_string gives
};

const std::vector<JsonTextCase> kJsonTextCases = {
    {"plain text", "\"plain text\""},
    {"", "\"\""},
    {"<a href=\"x\">&'</a>", "\"<a href=\\\"x\\\">&'</a>\""},
    // Tab, line feed and carriage return by their short escapes, other control
    // characters by \u escapes.
    {"a\tb\nc\rd", "\"a\\tb\\nc\\rd\""},
    {"\x1b[31mred\x1b[0m", "\"\\u001b[31mred\\u001b[0m\""},
    {"nul\0here\x01\x1f\x0b"s, "\"nul\\u0000here\\u0001\\u001f\\u000b\""},
    // Bytes that are not UTF-8: U+FFFD per maximal invalid part, as the console
    // report does.
    {"a\xff\xfe b \xe2\x82 c \xc0\x80",
     "\"a\xef\xbf\xbd\xef\xbf\xbd b \xef\xbf\xbd c \xef\xbf\xbd\xef\xbf\xbd\""},
    // A surrogate encoded as UTF-8 is not valid UTF-8.
    {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    // Valid UTF-8 passes through, the noncharacters that XML forbids too.
    {"x\xef\xbf\xbey\xef\xbf\xbf", "\"x\xef\xbf\xbey\xef\xbf\xbf\""},
    {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\xa6 \x7f",
     "\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\xa6 \x7f\""},
    {"a]]>b", "\"a]]>b\""},
    {"]]]>]]>", "\"]]]>]]>\""},
    {"\\", "\"\\\\\""},
};

TEST(JsonText, AnyBytesBecomeAValidJsonString) {
    for (const JsonTextCase& c : kJsonTextCases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(json_string(c.bytes), c.json);
    }
}

}  // namespace
}  // namespace harness
