// Ast: the parsed form of a pattern, a flat arena of nodes in creation order.
// Entry point: the `Ast` struct filled by `parse_pattern` (regex/parser.h).
//
// Every node is created after all nodes of its subtree, and the nodes of one
// subtree occupy a contiguous index range ending at the subtree's root. The
// compiler relies on both facts to work without recursion.
#pragma once

#include <cstdint>
#include <vector>

#include "regex/code_set.h"

namespace kestrune::regex {

enum class AssertKind : uint8_t {
  kAtStart,             // `\A`, `^` without MULTILINE
  kLineStart,           // `^` with MULTILINE: at the start or after "\n"
  kEndText,             // `\Z`, `\z`
  kEndOrFinalNewline,   // `$` without MULTILINE: at the end or before a final "\n"
  kLineEnd,             // `$` with MULTILINE: at the end or before any "\n"
};

enum class AstKind : uint8_t { kEmpty, kSet, kConcat, kAlt, kRepeat, kAssert };

constexpr uint32_t kUnbounded = UINT32_MAX;

struct AstNode {
  AstKind kind = AstKind::kEmpty;
  AssertKind assertion = AssertKind::kAtStart;  // kAssert
  uint32_t first = 0;  // kSet: set index; kConcat/kAlt: first child slot; kRepeat: child node
  uint32_t count = 0;  // kConcat/kAlt: number of children
  uint32_t min = 0;    // kRepeat
  uint32_t max = 0;    // kRepeat (kUnbounded for no upper bound)
  uint32_t subtree_begin = 0;  // smallest node index in this node's subtree
};

struct Ast {
  std::vector<AstNode> nodes;
  std::vector<uint32_t> children;  // child node indices of kConcat / kAlt nodes
  std::vector<CodeSet> sets;
  uint32_t root = 0;
};

}  // namespace kestrune::regex
