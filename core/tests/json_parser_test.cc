// The JSON parser: the public conformance suite, exact messages and
// positions, nesting, numbers and strings.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "json/parser.h"
#include "json/tree.h"

namespace kestrune::json {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::filesystem::path source_dir() { return std::filesystem::path(KESTRUNE_SOURCE_DIR); }

Status parse_tree(std::string_view text) {
  Document document;
  return Document::parse(text, Options{}, &document);
}

std::string error_of(std::string_view text) {
  Status status = parse_tree(text);
  return status.ok() ? "ok" : describe(text, status);
}

// Implementation-defined cases: what this parser decides.
const char* const kAcceptedImplementationDefined[] = {
    "i_number_double_huge_neg_exp.json",   // underflows to 0.0
    "i_number_real_underflow.json",        // underflows to 0.0
    "i_number_too_big_neg_int.json",       // integers of any size
    "i_number_too_big_pos_int.json",
    "i_number_very_big_negative_int.json",
    "i_object_key_lone_2nd_surrogate.json",   // a lone trailing surrogate is kept
    "i_string_incomplete_surrogate_pair.json",
    "i_string_lone_second_surrogate.json",
    "i_structure_500_nested_arrays.json",  // refused below: nesting limit 200
};

TEST(JsonConformance, EveryFileDecidesAsDocumented) {
  const auto dir = source_dir() / "tests" / "data" / "json-parsing";
  ASSERT_TRUE(std::filesystem::exists(dir)) << dir;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".json") continue;  // the licence and notes beside them
    const std::string name = entry.path().filename().string();
    const std::string text = read_file(entry.path());
    const bool accepted = parse_tree(text).ok();
    ++files;
    if (name.starts_with("y_")) {
      EXPECT_TRUE(accepted) << name << ": " << error_of(text);
    } else if (name.starts_with("n_")) {
      EXPECT_FALSE(accepted) << name;
    } else {
      bool expect = false;
      for (const char* listed : kAcceptedImplementationDefined) expect = expect || name == listed;
      if (name == "i_structure_500_nested_arrays.json") expect = false;
      EXPECT_EQ(accepted, expect) << name << ": " << error_of(text);
    }
  }
  EXPECT_GT(files, 300);
}

TEST(JsonErrors, MessagesAndPositions) {
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1, 2", "EOF while parsing a list at line 1 column 5"},
      {"{\"a\": 1", "EOF while parsing an object at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\": 1 \"b\"}", "expected `,` or `}` at line 1 column 9"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "invalid literal, expected `true` at line 1 column 4"},
      {"[x]", "expected value at line 1 column 2"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 1"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{1: 2}", "key must be a string at line 1 column 2"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 14"},
      {"\"\\udc00\\ud800\"", "unexpected end of hex escape at line 1 column 14"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[\n1,\n2 x]", "expected `,` or `]` at line 3 column 3"},
      {"[1,\n", "EOF while parsing a value at line 2 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.input), c.expected) << c.input;
}

// A lone trailing surrogate escape is kept, written as UTF-8 writes the code
// points of its range, and marks the string; in trusted mode the raw bytes
// of such a string are validated all the same, since its consumer decodes
// it letting surrogates through.
TEST(JsonStrings, LoneTrailingSurrogatesAreKept) {
  const struct {
    const char* input;
    const char* text;
  } kept[] = {
      {"\"\\udc00\"", "\xed\xb0\x80"},
      {"\"a\\udfffb\"", "a\xed\xbf\xbf" "b"},
      {"\"\\udc00\\ud83d\\ude00\xc3\xa9\"", "\xed\xb0\x80\xf0\x9f\x98\x80\xc3\xa9"},
      {"\"\xc3\xa9\\n\\udc00\"", "\xc3\xa9\n\xed\xb0\x80"},
  };
  for (bool trusted : {false, true}) {
    Options options;
    options.trusted_utf8 = trusted;
    for (const auto& c : kept) {
      Document d;
      Status status = Document::parse(c.input, options, &d);
      ASSERT_TRUE(status.ok()) << c.input << ": " << describe(c.input, status);
      EXPECT_EQ(d.text(d.root()), c.text) << c.input;
      EXPECT_EQ(d.root().width, StringWidth::Surrogates) << c.input;
    }
    // Invalid raw UTF-8 before or after the escape (an encoded surrogate,
    // a stray byte) is refused at its byte, trusted or not.
    const struct {
      const char* input;
      const char* expected;
    } refused[] = {
        {"\"\xed\xa0\x80\\udc00\"", "invalid unicode code point at line 1 column 2"},
        {"\"a\\n\xff\\udc00\"", "invalid unicode code point at line 1 column 5"},
        {"\"\\udc00\xed\xb0\x80\"", "invalid unicode code point at line 1 column 8"},
    };
    for (const auto& c : refused) {
      Document d;
      Status status = Document::parse(c.input, options, &d);
      ASSERT_FALSE(status.ok()) << c.input;
      EXPECT_EQ(describe(c.input, status), c.expected) << c.input << (trusted ? " trusted" : "");
    }
  }
}

TEST(JsonErrors, NestingLimit) {
  EXPECT_EQ(error_of(std::string(200, '[') + std::string(200, ']')), "ok");
  EXPECT_EQ(error_of(std::string(201, '[') + std::string(201, ']')),
            "recursion limit exceeded at line 1 column 201");
  const std::string deep(10'000'000, '[');
  EXPECT_EQ(parse_tree(deep).code, ErrorCode::RecursionLimitExceeded);
}

TEST(JsonTree, NumbersStringsAndStructure) {
  const std::string text =
      "{\"i\": -12, \"big\": 123456789012345678901234567890, \"f\": 2.5e-3, \"z\": -0.0,"
      " \"s\": \"caf\\u00e9 \\ud83d\\ude00\", \"plain\": \"abc\", \"a\": [true, false, null],"
      " \"i\": 7, \"max\": 9223372036854775807, \"tiny\": 5e-324}";
  Document d;
  ASSERT_TRUE(Document::parse(text, Options{}, &d).ok());
  const TreeNode& root = d.root();
  ASSERT_EQ(root.kind, Kind::Object);
  EXPECT_EQ(root.count, 10u);
  std::vector<std::pair<std::string, const TreeNode*>> members;
  for (const TreeNode* key = d.first_child(root); members.size() < root.count;
       key = &d.next_sibling(d.next_sibling(*key))) {
    members.emplace_back(std::string(d.text(*key)), &d.next_sibling(*key));
  }
  EXPECT_EQ(members[0].first, "i");
  EXPECT_EQ(d.as_int(*members[0].second), -12);
  EXPECT_EQ(members[1].second->kind, Kind::BigInt);
  EXPECT_EQ(d.text(*members[1].second), "123456789012345678901234567890");
  EXPECT_EQ(d.as_float(*members[2].second), 2.5e-3);
  EXPECT_TRUE(std::signbit(d.as_float(*members[3].second)));
  EXPECT_EQ(d.text(*members[4].second), "caf\xc3\xa9 \xf0\x9f\x98\x80");
  EXPECT_EQ(members[4].second->width, StringWidth::Astral);
  EXPECT_EQ(members[5].second->width, StringWidth::Ascii);
  EXPECT_EQ(members[6].second->count, 3u);
  EXPECT_EQ(members[7].first, "i");  // duplicates kept in order
  EXPECT_EQ(d.as_int(*members[8].second), INT64_MAX);
  EXPECT_EQ(d.as_float(*members[9].second), 5e-324);
}

TEST(JsonTree, BenchmarkDocumentsParse) {
  for (const char* name : {"twitter.json", "citm_catalog.json", "canada.json"}) {
    const std::string text = read_file(source_dir() / "bench" / "data" / name);
    ASSERT_GT(text.size(), 100000u) << name;
    Document d;
    Status status = Document::parse(text, Options{}, &d);
    EXPECT_TRUE(status.ok()) << name << ": " << describe(text, status);
    EXPECT_EQ(d.root().kind, Kind::Object);
  }
}

TEST(JsonNumbers, DigitLimit) {
  Options options;
  options.max_int_digits = 20;
  Document d;
  EXPECT_TRUE(Document::parse(std::string(20, '9'), options, &d).ok());
  EXPECT_EQ(Document::parse(std::string(21, '9'), options, &d).code, ErrorCode::NumberOutOfRange);
}

}  // namespace
}  // namespace kestrune::json
