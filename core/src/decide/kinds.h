// Built-in kinds of nodes, read the way the decisions need them.
//
// `kind_code` is the `KindCode` of a node read through any chain of
// refinements (and, when definitions are given, through back edges): the
// scalar kinds, list or tuple, set or frozenset, dict, and a literal's
// constant kind as the oracle reports it; `ir::kNoKind` for everything else.
#pragma once

#include <vector>

#include "ir/node.h"
#include "ir/oracle.h"
#include "ir/schema.h"

namespace kestrune::decide {

namespace kind {
constexpr ir::KindCode kNone = 0, kBool = 1, kInt = 2, kFloat = 3, kStr = 4, kBytes = 5,
                       kList = 6, kTuple = 7, kSet = 8, kFrozenset = 9, kDict = 10;
}  // namespace kind

// The node at the end of a chain of refinements.
const ir::Node& through_refinements(const ir::Node& node);

ir::KindCode kind_code(const ir::Node& node, ir::Oracle& oracle,
                       const std::vector<ir::Definition>* definitions = nullptr);

// Values of these kinds compare with each other as the built-in types do
// (bool, int, float, str, bytes).
constexpr bool comparable_kind(ir::KindCode k) { return k >= kind::kBool && k <= kind::kBytes; }
constexpr bool numeric_kind(ir::KindCode k) { return k >= kind::kBool && k <= kind::kFloat; }

}  // namespace kestrune::decide
