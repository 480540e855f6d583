#include "rook/json.hpp"
#include "rook/test_labels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace rook::json {
namespace {

using rook::testing::PrintTo;

struct StringCase {
    const char* label;
    std::string text;     // the string value
    std::string written;  // its JSON form
};

class JsonStringTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(JsonStringTest, WritesEscapesAndReadsThemBack) {
    const StringCase& c = GetParam();
    EXPECT_EQ(quote(c.text), c.written);
    Object parsed = parse_object("{\"k\":" + c.written + "}");
    ASSERT_NE(find_string(parsed, "k"), nullptr);
    EXPECT_EQ(*find_string(parsed, "k"), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Strings, JsonStringTest,
    ::testing::Values(StringCase{"plain", "testbird", "\"testbird\""},
                      StringCase{"empty", "", "\"\""},
                      StringCase{"quote_and_backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
                      StringCase{"named_escapes", "\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
                      StringCase{"other_controls", std::string("\x01\x1f\0", 3),
                                 "\"\\u0001\\u001f\\u0000\""},
                      StringCase{"utf8_passes_through", "h\xc3\xbcp \xf0\x9f\x90\xa6",
                                 "\"h\xc3\xbcp \xf0\x9f\x90\xa6\""},
                      StringCase{"slash_unescaped", "a/b", "\"a/b\""}),
    [](const auto& param_info) { return param_info.param.label; });

TEST(JsonRead, DecodesUnicodeEscapesToUtf8) {
    Object parsed = parse_object(R"({"bmp":"\u00fc\u20AC","pair":"\ud83d\udc26","solidus":"\/"})");
    EXPECT_EQ(*find_string(parsed, "bmp"), "\xc3\xbc\xe2\x82\xac");
    EXPECT_EQ(*find_string(parsed, "pair"), "\xf0\x9f\x90\xa6");
    EXPECT_EQ(*find_string(parsed, "solidus"), "/");
}

TEST(JsonRead, ReadsEveryKindOfValueInOrder) {
    Object parsed = parse_object(
        " {\n \"s\" : \"x\" , \"min\":-9223372036854775808,\"max\":9223372036854775807,"
        "\"zero\":0,\"t\":true,\"f\":false,\"n\":null,\"ids\":[ \"a\" , \"b\" ],\"none\":[]} \n");
    ASSERT_EQ(parsed.size(), 9u);
    EXPECT_EQ(parsed[0].key, "s");
    EXPECT_EQ(parsed[8].key, "none");
    EXPECT_EQ(*find_integer(parsed, "min"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(*find_integer(parsed, "max"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(*find_integer(parsed, "zero"), 0);
    EXPECT_EQ(std::get<bool>(*find(parsed, "t")), true);
    EXPECT_EQ(std::get<bool>(*find(parsed, "f")), false);
    EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(*find(parsed, "n")));
    EXPECT_EQ(*find_string_list(parsed, "ids"), (StringList{"a", "b"}));
    EXPECT_TRUE(find_string_list(parsed, "none")->empty());
    // Typed look-ups refuse other types instead of converting.
    EXPECT_EQ(find_string(parsed, "zero"), nullptr);
    EXPECT_EQ(find_integer(parsed, "s"), nullptr);
    EXPECT_EQ(find(parsed, "absent"), nullptr);
}

TEST(JsonWrite, WritesCompactMembersInOrder) {
    Object object{{"b", std::string("x")},
                  {"a", std::int64_t{-5}},
                  {"t", true},
                  {"n", nullptr},
                  {"l", StringList{"p", "q\""}}};
    EXPECT_EQ(write(object), R"({"b":"x","a":-5,"t":true,"n":null,"l":["p","q\""]})");
    EXPECT_EQ(write(Object{}), "{}");
}

struct BadCase {
    const char* label;
    std::string text;
};

class JsonRejectTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(JsonRejectTest, ThrowsParseErrorNamingTheOffset) {
    try {
        parse_object(GetParam().text);
        FAIL() << "accepted: " << GetParam().text;
    } catch (const ParseError& e) {
        EXPECT_NE(std::string(e.what()).find("at byte"), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, JsonRejectTest,
    ::testing::Values(
        BadCase{"empty", ""}, BadCase{"unclosed", "{"}, BadCase{"array_document", "[\"a\"]"},
        BadCase{"missing_value", "{\"a\":}"}, BadCase{"trailing_comma", "{\"a\":1,}"},
        BadCase{"fraction", "{\"a\":1.5}"}, BadCase{"exponent", "{\"a\":1e3}"},
        BadCase{"leading_zero", "{\"a\":01}"},
        BadCase{"integer_overflow", "{\"a\":9223372036854775808}"},
        BadCase{"nested_object", "{\"a\":{\"b\":1}}"}, BadCase{"number_in_array", "{\"a\":[1]}"},
        BadCase{"unknown_escape", "{\"a\":\"\\x\"}"},
        BadCase{"lone_high_surrogate", "{\"a\":\"\\ud800\"}"},
        BadCase{"lone_low_surrogate", "{\"a\":\"\\udc00\"}"},
        BadCase{"raw_control_char", "{\"a\":\"tab\there\"}"},
        BadCase{"unterminated_string", "{\"a\":\"abc"}, BadCase{"text_after_object", "{\"a\":1} x"},
        BadCase{"duplicate_member", "{\"a\":1,\"a\":2}"}, BadCase{"bare_word", "{\"a\":yes}"},
        BadCase{"binary_garbage", std::string("\xff\x00{", 3)}),
    [](const auto& param_info) { return param_info.param.label; });

}  // namespace
}  // namespace rook::json
