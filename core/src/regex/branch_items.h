// Alternations the way Python's `re` parser rewrites them: `BranchItem` and
// `merge_branches`.
//
// Python's parser moves the items all alternatives begin with out of the
// alternation, and when every remaining alternative is one literal or one
// non-negated class it replaces the alternation by a single class of all
// their members. Under IGNORECASE that class can accept other code points
// than the alternatives would one by one (a cased member outside the BMP,
// for one), so the engine repeats the rewrite to give such patterns
// Python's meaning. Items are compared as Python compares parsed items:
// literals, classes, `.` and anchors by value, anything else never equal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "regex/class_set.h"
#include "regex/code_set.h"

namespace kestrune::regex {

struct BranchItem {
  std::string signature;             // equal signatures: equal items
  bool set_like = false;             // a literal or a non-negated class
  std::vector<ClassMember> members;  // when set_like, without repetitions
  std::vector<uint32_t> set_ids;     // when set_like: the Ast sets that hold it
};

// A literal, a class (negated or not) and an item that equals nothing else.
BranchItem literal_item(uint32_t c, uint32_t set_id);
BranchItem class_item(std::vector<ClassMember> members, bool negated, uint32_t set_id);
BranchItem unique_item(uint64_t* counter);

// Given the items of each alternative of one alternation (two or more),
// returns the items Python's parser makes of it. When the alternatives
// become one class, the class's code points (with `ignore_case`) replace
// the contents of every set the alternatives' last items name in `sets`,
// which gives the alternation the language of the class.
std::vector<BranchItem> merge_branches(std::vector<std::vector<BranchItem>>& alternatives,
                                       bool ignore_case, std::vector<CodeSet>& sets,
                                       uint64_t* counter);

}  // namespace kestrune::regex
