// Python's rewrite of alternations into prefixes and classes:
// `merge_branches` (see branch_items.h).
#include "regex/branch_items.h"

#include <algorithm>
#include <utility>

namespace kestrune::regex {
namespace {

// Keeps the first occurrence of each member in its original order, comparing with `==`; this costs
// quadratic time in the member count.
std::vector<ClassMember> unique_members(std::vector<ClassMember> members) {
  std::vector<ClassMember> out;
  for (ClassMember& m : members) {
    if (std::find(out.begin(), out.end(), m) == out.end()) out.push_back(std::move(m));
  }
  return out;
}

// Gives "I[" plus each key followed by a comma, plus "]", so keys k1 and k2 become "I[k1,k2,]".
// Order matters: the same members listed in another order give a different signature.
std::string class_signature(const std::vector<ClassMember>& members) {
  std::string s = "I[";
  for (const ClassMember& m : members) s += m.key() + ",";
  return s + "]";
}

}  // namespace

// The signature is "L" plus the decimal code point, so 97 gives "L97", and a class holding only
// that literal will compare equal to it.
BranchItem literal_item(uint32_t c, uint32_t set_id) {
  BranchItem item;
  item.signature = "L" + std::to_string(c);
  item.set_like = true;
  item.members.push_back({ClassMember::Kind::kLiteral, c, c, Category::kDigit});
  item.set_ids.push_back(set_id);
  return item;
}

BranchItem class_item(std::vector<ClassMember> members, bool negated, uint32_t set_id) {
  // Duplicates are removed first, so a class such as [aa] collapses to one literal and is made the
  // same item as a plain `a`.
  members = unique_members(std::move(members));
  if (members.size() == 1 && members[0].kind == ClassMember::Kind::kLiteral) {
    // A lone literal is a literal (negated: a "not literal").
    if (!negated) return literal_item(members[0].lo, set_id);
    // A negated lone literal has an "N" signature. It is not set_like and names no set, so it can
    // never join a merged class.
    BranchItem item;
    item.signature = "N" + std::to_string(members[0].lo);
    return item;
  }
  BranchItem item;
  // A negated class is prefixed "^" and stays not set_like, so any alternative ending in it
  // prevents the one-class merge.
  item.signature = (negated ? "^" : "") + class_signature(members);
  if (!negated) {
    item.set_like = true;
    item.members = std::move(members);
    item.set_ids.push_back(set_id);
  }
  return item;
}

BranchItem unique_item(uint64_t* counter) {
  BranchItem item;
  // The counter is advanced on every call, so each item made from the same counter has a signature
  // different from all the others.
  item.signature = "#" + std::to_string((*counter)++);
  return item;
}

std::vector<BranchItem> merge_branches(std::vector<std::vector<BranchItem>>& alternatives,
                                       bool ignore_case, std::vector<CodeSet>& sets,
                                       uint64_t* counter) {
  // The common prefix.
  size_t prefix = 0;
  // Extends the prefix while every alternative has an item at that index whose signature matches
  // alternative 0's. For "ab|ac", "L97" is shared and "L98" differs from "L99", so the prefix is
  // 1.
  while (true) {
    bool common = true;
    for (const auto& alt : alternatives) {
      if (alt.size() <= prefix || alt[prefix].signature != alternatives[0][prefix].signature) {
        common = false;
        break;
      }
    }
    if (!common) break;
    ++prefix;
  }
  // The prefix items are copied from alternative 0, so their set_ids name alternative 0's sets.
  std::vector<BranchItem> result(alternatives[0].begin(), alternatives[0].begin() + prefix);
  bool one_class = true;
  for (const auto& alt : alternatives) {
    // Merging needs each alternative to have exactly one item past the prefix, and that item must
    // be set_like. "ab|ac" qualifies; "ab|a" and "ab|acd" do not.
    if (alt.size() != prefix + 1 || !alt[prefix].set_like) {
      one_class = false;
      break;
    }
  }
  if (!one_class) {
    // The leftover alternation becomes one item that equals nothing else.
    result.push_back(unique_item(counter));
    return result;
  }
  std::vector<ClassMember> members;
  std::vector<uint32_t> set_ids;
  for (const auto& alt : alternatives) {
    const BranchItem& last = alt[prefix];
    members.insert(members.end(), last.members.begin(), last.members.end());
    set_ids.insert(set_ids.end(), last.set_ids.begin(), last.set_ids.end());
  }
  members = unique_members(std::move(members));
  // A union of a single literal is built and signed exactly as `literal_item` would build it.
  // Otherwise it is built and signed as a class, so an enclosing alternation compares it like the
  // equivalent literal or class.
  bool single_literal = members.size() == 1 && members[0].kind == ClassMember::Kind::kLiteral;
  CodeSet merged = single_literal ? literal_set(members[0].lo, ignore_case)
                                  : class_set(members, ignore_case);
  // Every set the alternatives' last items used now holds the whole merged class. For "b|c", both
  // sets accept b and c, and under ignore_case their case variants too.
  for (uint32_t id : set_ids) sets[id] = merged;
  BranchItem item;
  item.signature = single_literal ? "L" + std::to_string(members[0].lo) : class_signature(members);
  item.set_like = true;
  item.members = std::move(members);
  // The set ids are carried along so that an enclosing merge can overwrite these sets again.
  item.set_ids = std::move(set_ids);
  result.push_back(std::move(item));
  return result;
}

}  // namespace kestrune::regex
