// Joins and meets that fold by meaning: `decided_join` and `decided_meet`.
//
// Beside the laws of the lattice constructors they fold what the quick tests
// prove with the NullOracle: a join of sets that together cover every region
// of values, or holding the complements of two disjoint atoms, is `Anything`;
// a meet holding two disjoint atoms, or of sets sharing no region, is
// `Nothing`. Every mask used here describes a set that is exactly the union
// of its regions, so these folds never change the set.
#include "ir/compare.h"
#include "ir/atoms.h"
#include "ir/decided_lattice.h"
#include "ir/intern.h"
#include "ir/middle_law.h"
#include "ir/region_mask.h"

namespace kestrune::ir {

namespace {

const std::vector<Definition>& no_definitions() {
  static const std::vector<Definition>* none = new std::vector<Definition>();
  return *none;
}

bool middle_law(const std::vector<Node>& operands) {
  NullOracle oracle;
  return eligible_for_middle_law(operands, oracle, no_definitions());
}

// Two complements of disjoint atoms: not-x or not-y is not-(x and y), the top.
bool complements_of_disjoint(const std::vector<Node>& operands) {
  NullOracle oracle;
  for (size_t i = 0; i < operands.size(); ++i) {
    if (!operands[i].is(NodeKind::Complement)) continue;
    for (size_t j = i + 1; j < operands.size(); ++j) {
      if (!operands[j].is(NodeKind::Complement)) continue;
      if (atoms_disjoint(operands[i].operand().get(), operands[j].operand().get(), oracle)) {
        return true;
      }
    }
  }
  return false;
}

bool some_pair_disjoint(const std::vector<Node>& operands) {
  NullOracle oracle;
  for (size_t i = 0; i < operands.size(); ++i) {
    for (size_t j = i + 1; j < operands.size(); ++j) {
      if (atoms_disjoint(operands[i], operands[j], oracle)) return true;
    }
  }
  return false;
}

Node finish(std::vector<Node>& operands, NodeKind kind) {
  if (operands.size() == 1) {
    Node only = std::move(operands[0]);
    operands.clear();
    return only;
  }
  NodeList list = intern_nodes(operands);
  return kind == NodeKind::Union ? Node::union_of(std::move(list))
                                 : Node::intersection_of(std::move(list));
}

}  // namespace

Node decided_join(std::vector<Node>& operands) {
  sort_unique(operands);
  if (operands.empty()) return Node::nothing();
  RegionMask covered = 0;
  for (const Node& operand : operands) {
    if (std::optional<RegionMask> mask = region_mask(operand)) covered |= *mask;
  }
  if (middle_law(operands) || covered == kEveryRegion || complements_of_disjoint(operands)) {
    operands.clear();
    return Node::anything();
  }
  return finish(operands, NodeKind::Union);
}

Node decided_meet(std::vector<Node>& operands) {
  sort_unique(operands);
  if (operands.empty()) return Node::anything();
  RegionMask shared = kEveryRegion;
  for (const Node& operand : operands) {
    if (std::optional<RegionMask> mask = region_mask(operand)) shared &= *mask;
  }
  if (middle_law(operands) || some_pair_disjoint(operands) || shared == 0) {
    operands.clear();
    return Node::nothing();
  }
  return finish(operands, NodeKind::Intersection);
}

}  // namespace kestrune::ir
