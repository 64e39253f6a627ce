// The one-value entries of the JSON parser: the validating skipper, parsing
// one value into a tree, and the structural scan of an object's rest.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "json/object_scan.h"
#include "json/skip.h"
#include "json/tree.h"

namespace kestrune::json {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

Status tree_status(std::string_view text, const Options& options = {}) {
  Document document;
  return Document::parse(text, options, &document);
}

Status skip_status(std::string_view text, const Options& options = {}) {
  Skipper skipper(text, options);
  return skipper.check_document();
}

void expect_same(std::string_view text, const Options& options = {}) {
  const Status a = tree_status(text, options), b = skip_status(text, options);
  EXPECT_EQ(a.code, b.code) << text;
  EXPECT_EQ(a.offset, b.offset) << text;
}

TEST(JsonSkip, DecidesEveryConformanceFileAsTheTreeParser) {
  const auto dir = std::filesystem::path(KESTRUNE_SOURCE_DIR) / "tests" / "data" / "json-parsing";
  ASSERT_TRUE(std::filesystem::exists(dir)) << dir;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".json") continue;  // the licence and the README
    const std::string text = read_file(entry.path());
    expect_same(text);
    Options trusting;
    trusting.trusted_utf8 = true;
    if (entry.path().filename().string().starts_with("y_")) expect_same(text, trusting);
    ++files;
  }
  EXPECT_GT(files, 300);
}

TEST(JsonSkip, ErrorsAndNumbersAsTheTreeParser) {
  const char* const cases[] = {
      "", "[1, 2", "{\"a\": 1", "\"abc", "{\"a\" 1}", "[1 2]", "trux", "[x]", "\"\\x\"", "01",
      "1.x", "\"\xff\"", "\"a\x01\"", "{1: 2}", "\"\\ud800x\"", "\"\\ud800\\u0041\"", "[1,]",
      "{\"a\":1,}", "1 2", "\"\\u12\"",
      // Floats near the largest double: the skipper converts only those that
      // may overflow, and must refuse exactly the ones that do.
      "1e308", "1.7976931348623157e308", "1.8e308", "0.1e310", "100e306", "1000e306",
      "179769313486231570000000000000000000000000000000000000000000000000000000000000000000000000"
      "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "000000000000000000000000000000000000000000000000.0",
      "1e-400", "-0.0e99999", "1e99999", "[1.5, 2e3, -7E-2]", "12345678901234567890123",
  };
  for (const char* text : cases) expect_same(text);
  Options limited;
  limited.max_int_digits = 20;
  expect_same(std::string(21, '9'), limited);
  expect_same(std::string(20, '9'), limited);
}

// Runs of three-byte sequences long enough for the skipper's groups of four,
// with every lead byte class (E0 and ED restrict the byte after them), each
// spoiled at one byte: the skipper, which only checks them, must refuse
// exactly where the tree parser, which decodes them, does.
TEST(JsonSkip, ThreeByteRunsAsTheTreeParser) {
  std::mt19937 random(7);
  const uint8_t leads[] = {0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF};
  const uint8_t spoilers[] = {0x00, 0x41, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xE1, 0xED, 0xF0, 0xFF, '"'};
  for (int round = 0; round < 400; ++round) {
    std::string text = "\"";
    const size_t characters = 4 + random() % 24;
    for (size_t i = 0; i < characters; ++i) {
      if (random() % 9 == 0) text += 'a';
      const uint8_t lead = random() % 3 == 0 ? leads[random() % std::size(leads)] : 0xE3;
      const uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;
      const uint8_t high = lead == 0xED ? 0x9F : 0xBF;
      text += static_cast<char>(lead);
      text += static_cast<char>(low + random() % (high - low + 1));
      text += static_cast<char>(0x80 + random() % 0x40);
    }
    text += "\"";
    if (round % 4 != 0) text[1 + random() % (text.size() - 2)] = static_cast<char>(spoilers[random() % std::size(spoilers)]);
    expect_same(text);
  }
}

TEST(JsonSkip, OneValueEndsJustPastIt) {
  const std::string text = "[1, {\"a\": [2, \"x]\"]} , \"s\\\"\", 3.5 ] tail";
  Skipper skipper(text, Options{});
  size_t end = 0;
  ASSERT_TRUE(skipper.skip(0, 0, &end).ok());
  EXPECT_EQ(text.substr(end), " tail");
  const size_t brace = text.find('{');
  ASSERT_TRUE(skipper.skip(brace - 1, 1, &end).ok());  // leading whitespace allowed
  EXPECT_EQ(text.substr(end, 4), " , \"");
  const size_t string = text.find("\"s");
  ASSERT_TRUE(skipper.skip(string, 1, &end).ok());
  EXPECT_EQ(text.substr(end, 2), ", ");
  // A syntax error inside the value is found and placed.
  const std::string bad = "[1, {\"a\": [2,]}]";
  Skipper bad_skipper(bad, Options{});
  Status status = bad_skipper.skip(bad.find('{'), 1, &end);
  EXPECT_EQ(status.code, ErrorCode::TrailingComma);
  EXPECT_EQ(status.offset, bad.find(']'));
}

TEST(JsonSkip, NestingCountsTheContainersAlreadyOpen) {
  const std::string nested = std::string(150, '[') + std::string(150, ']');
  Skipper skipper(nested, Options{});
  size_t end = 0;
  EXPECT_TRUE(skipper.skip(0, 50, &end).ok());
  EXPECT_EQ(skipper.skip(0, 51, &end).code, ErrorCode::RecursionLimitExceeded);
  Document document;
  EXPECT_TRUE(Document::parse_value(nested, 0, 50, Options{}, &document, &end).ok());
  EXPECT_EQ(Document::parse_value(nested, 0, 51, Options{}, &document, &end).code,
            ErrorCode::RecursionLimitExceeded);
}

TEST(JsonTree, OneValueKeepsInputOffsets) {
  const std::string text = "{\"k\": [10, {\"x\": \"a\\u0062\"}], \"z\": 1}";
  const size_t start = text.find('[');
  Document d;
  size_t end = 0;
  ASSERT_TRUE(Document::parse_value(text, start, 1, Options{}, &d, &end).ok());
  EXPECT_EQ(text.substr(end), ", \"z\": 1}");
  const TreeNode& array = d.root();
  EXPECT_EQ(array.kind, Kind::Array);
  EXPECT_EQ(array.offset, start);
  const TreeNode* ten = d.first_child(array);
  EXPECT_EQ(ten->offset, text.find("10"));
  const TreeNode& object = d.next_sibling(*ten);
  EXPECT_EQ(object.offset, text.find("{\"x"));
  const TreeNode* key = d.first_child(object);
  EXPECT_EQ(key->offset, text.find("\"x"));
  const TreeNode& value = d.next_sibling(*key);
  EXPECT_EQ(value.offset, text.find("\"a"));
  EXPECT_EQ(d.text(value), "ab");
}

// The widths this processor can scan with.
std::vector<ScanWidth> scan_widths() {
  std::vector<ScanWidth> widths = {ScanWidth::Narrow};
  if (best_scan_width() == ScanWidth::Wide) widths.push_back(ScanWidth::Wide);
  return widths;
}

std::vector<std::string> keys_after(const std::string& text, size_t from, size_t depth,
                                    size_t object_depth, ObjectScan* scan,
                                    ScanWidth width = best_scan_width()) {
  std::vector<std::string> keys;
  *scan = scan_object_rest(
      text, from, depth, object_depth,
      [&](std::string_view raw) {
        keys.emplace_back(raw);
        return true;
      },
      width);
  return keys;
}

void later_keys_of_one_object(ScanWidth width) {
  const std::string text =
      "{\"a\": [1, {\"b\": \"}\\\"]\"}], \"c\": {\"d\": 1}, \"e\\\\\": \"x\"} , 5";
  ObjectScan scan;
  // From inside the first member's array, two levels below the object.
  size_t inside = text.find("{\"b\"") + 1;
  auto keys = keys_after(text, inside, 3, 1, &scan, width);
  EXPECT_EQ(keys, (std::vector<std::string>{"c", "e\\\\"}));
  ASSERT_TRUE(scan.closed);
  EXPECT_EQ(text.substr(scan.end), " , 5");
  // From just after a member's value.
  keys = keys_after(text, text.find(", \"c\""), 1, 1, &scan, width);
  EXPECT_EQ(keys, (std::vector<std::string>{"c", "e\\\\"}));
  // Before a value not yet read.
  keys = keys_after(text, text.find("{\"d\""), 1, 1, &scan, width);
  EXPECT_EQ(keys, (std::vector<std::string>{"e\\\\"}));
  // An object that never closes.
  keys = keys_after("{\"a\": [1, 2", 6, 2, 1, &scan, width);
  EXPECT_FALSE(scan.closed);
  // Stopped early by the caller.
  scan = scan_object_rest(text, 1, 1, 1, [](std::string_view) { return false; }, width);
  EXPECT_FALSE(scan.closed);
}

TEST(JsonObjectScan, FindsTheLaterKeysOfTheObjectOnly) {
  for (ScanWidth width : scan_widths()) {
    SCOPED_TRACE(width == ScanWidth::Wide ? "wide" : "narrow");
    later_keys_of_one_object(width);
  }
}

// Random documents written with a record of every object's members, so the
// scan's answer from any token boundary inside an object is known exactly.
// Strings carry brackets, commas, escaped quotes and backslashes, and run
// long enough to cross the scan's 64-byte blocks.
class ScannedDocument {
 public:
  struct Member {
    std::string raw_key;
    size_t value_start, value_end;
  };
  struct Object {
    size_t depth;  // of its members
    std::vector<Member> members;
    size_t end;  // just past the closing brace
  };

  explicit ScannedDocument(uint32_t seed) : random_(seed) { value(1); }
  const std::string& text() const { return text_; }
  const std::vector<Object>& objects() const { return objects_; }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  void space() { text_.append(pick(3) == 0 ? pick(4) : 0, pick(2) ? ' ' : '\n'); }
  std::string raw_string() {
    static const char* const kPieces[] = {"a", "b", "{", "}", "[", "]", ",", ":", "\\\"",
                                          "\\\\", "\\/", "\\u00e9", "\xc3\xa9", " "};
    std::string raw;
    const size_t length = pick(4) == 0 ? 40 + pick(80) : pick(6);
    for (size_t i = 0; i < length; ++i) raw += kPieces[pick(std::size(kPieces))];
    return raw;
  }
  // Writes a value whose containers' members sit at `depth`.
  void value(size_t depth) {
    const size_t kind = depth > 6 ? pick(3) : pick(5);
    if (kind == 0) {
      text_ += std::to_string(pick(100000));
    } else if (kind == 1) {
      text_ += "\"" + raw_string() + "\"";
    } else if (kind == 2) {
      text_ += pick(2) ? "true" : "null";
    } else if (kind == 3) {
      text_ += '[';
      const size_t n = pick(5);
      for (size_t i = 0; i < n; ++i) {
        if (i > 0) text_ += ',';
        space();
        value(depth + 1);
        space();
      }
      text_ += ']';
    } else {
      const size_t index = objects_.size();
      objects_.push_back({depth, {}, 0});
      text_ += '{';
      const size_t n = pick(6);
      for (size_t i = 0; i < n; ++i) {
        if (i > 0) text_ += ',';
        space();
        Member member{raw_string(), 0, 0};
        text_ += "\"" + member.raw_key + "\"";
        space();
        text_ += ':';
        space();
        member.value_start = text_.size();
        value(depth + 1);
        member.value_end = text_.size();
        space();
        objects_[index].members.push_back(member);
      }
      text_ += '}';
      objects_[index].end = text_.size();
    }
  }

  std::mt19937 random_;
  std::string text_;
  std::vector<Object> objects_;
};

TEST(JsonObjectScan, FindsTheRecordedKeysOfRandomDocuments) {
  size_t checked = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    ScannedDocument document(seed);
    const std::string& text = document.text();
    for (const ScannedDocument::Object& object : document.objects()) {
      for (size_t k = 0; k < object.members.size(); ++k) {
        const ScannedDocument::Member& member = object.members[k];
        std::vector<std::string> expected;
        for (size_t j = k + 1; j < object.members.size(); ++j) expected.push_back(object.members[j].raw_key);
        // Before the value, just inside it when it is a container, and after it.
        std::vector<std::pair<size_t, size_t>> starts = {{member.value_start, object.depth},
                                                         {member.value_end, object.depth}};
        const char first = text[member.value_start];
        if (first == '[' || first == '{') starts.push_back({member.value_start + 1, object.depth + 1});
        for (auto [from, depth] : starts) {
          for (ScanWidth width : scan_widths()) {
            ObjectScan scan;
            EXPECT_EQ(keys_after(text, from, depth, object.depth, &scan, width), expected)
                << text << " from " << from << (width == ScanWidth::Wide ? " (wide)" : " (narrow)");
            EXPECT_TRUE(scan.closed);
            EXPECT_EQ(scan.end, object.end);
          }
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 1000u);
}

}  // namespace
}  // namespace kestrune::json
