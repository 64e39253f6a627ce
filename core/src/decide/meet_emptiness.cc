// Emptiness of an intersection.
//
// An empty operand empties the whole. Otherwise, in order: exact operands
// whose regions do not overlap; an operand beside its own complement (when
// its membership is deterministic); two operands that are disjoint atoms;
// bounds or lengths of the refinement operands that contradict; records that
// cannot agree on a required key; and a class beside the attributes its
// instances must carry, which is inhabited when both are.
#include <string_view>

#include "decide/bounds.h"
#include "decide/emptiness.h"
#include "decide/kinds.h"
#include "decide/refinement_view.h"
#include "ir/atoms.h"
#include "ir/lattice.h"
#include "ir/middle_law.h"
#include "ir/region_mask.h"

namespace kestrune::decide {

using ir::Node;
using ir::NodeKind;

namespace {

constexpr Emptiness kUndecided{Verdict::Undecided, true, 0};

bool some_pair_disjoint(const ir::NodeList& operands, DecisionContext& context, bool* spent) {
  for (size_t i = 0; i < operands.size(); ++i) {
    for (size_t j = i + 1; j < operands.size(); ++j) {
      if (!context.budget.take()) {
        *spent = true;
        return false;
      }
      if (ir::atoms_disjoint(operands[i], operands[j], context.oracle)) return true;
    }
  }
  return false;
}

// Bounds and lengths gathered over every refinement operand. Bounds say
// something only when some operand keeps every member to one comparable
// built-in kind.
bool constraints_contradict(const ir::NodeList& operands, ir::Oracle& oracle) {
  std::vector<const ir::Constraint*> constraints;
  bool comparable = false;
  bool integers = false;
  for (const Node& operand : operands) {
    RefinementView view = view_refinement(operand);
    constraints.insert(constraints.end(), view.constraints.begin(), view.constraints.end());
    ir::KindCode k = kind_code(*view.base, oracle);
    if (comparable_kind(k)) comparable = true;
    if (k == kind::kBool || k == kind::kInt) integers = true;
  }
  if (constraints.empty()) return false;
  if (lengths_contradict(constraints)) return true;
  if (!comparable) return false;
  return bounds_contradict(tightest_bounds(constraints, oracle), integers, oracle);
}

const ir::Field* find_field(const Node& record, std::string_view name) {
  for (const ir::Field& f : record.fields()) {
    if (*f.name == name) return &f;
  }
  return nullptr;
}

// Some key required by one record operand is refused by another (closed and
// not declaring it), or the meet of the schemas the records give it is empty.
Verdict records_disagree(const ir::NodeList& operands, DecisionContext& context,
                         ExpansionStack& expansions) {
  std::vector<const Node*> records;
  for (const Node& operand : operands) {
    if (operand.is(NodeKind::Record)) records.push_back(&operand);
  }
  if (records.empty()) return Verdict::Refuted;
  for (const Node* requiring : records) {
    for (const ir::Field& required : requiring->fields()) {
      if (!required.required) continue;
      std::vector<Node> schemas;
      for (const Node* other : records) {
        const ir::Field* declared = find_field(*other, *required.name);
        if (declared == nullptr) {
          if (other->clauses().empty()) return Verdict::Proved;
          continue;
        }
        schemas.push_back(declared->node);
      }
      if (schemas.size() < 2) continue;
      Node both = ir::meet(std::move(schemas), context.definitions);
      if (structural_emptiness(both, context, expansions).verdict == Verdict::Proved) {
        return Verdict::Proved;
      }
    }
  }
  return Verdict::Refuted;
}

bool instance_with_object(const ir::NodeList& operands) {
  if (operands.size() != 2) return false;
  NodeKind a = operands[0].kind();
  NodeKind b = operands[1].kind();
  return (a == NodeKind::Instance && b == NodeKind::Object) ||
         (a == NodeKind::Object && b == NodeKind::Instance);
}

}  // namespace

Emptiness meet_emptiness(const Node& node, DecisionContext& context, ExpansionStack& expansions) {
  const ir::NodeList& operands = node.operands();
  RegionMask mask = kEveryRegion;
  bool approximate = false;
  bool undecided = false;
  for (const Node& operand : operands) {
    Emptiness part = structural_emptiness(operand, context, expansions);
    mask &= part.mask;
    approximate = approximate || part.approximate;
    if (part.verdict == Verdict::Proved) return {Verdict::Proved, approximate, 0};
    if (part.verdict == Verdict::Undecided) undecided = true;
  }
  const Emptiness empty{Verdict::Proved, approximate, 0};
  if (!approximate && mask == 0) return empty;
  if (ir::eligible_for_middle_law(operands.items(), context.oracle, context.definitions)) {
    return empty;
  }
  bool spent = false;
  if (some_pair_disjoint(operands, context, &spent)) return empty;
  if (spent) return kUndecided;
  if (constraints_contradict(operands, context.oracle)) return empty;
  if (records_disagree(operands, context, expansions) == Verdict::Proved) return empty;
  if (instance_with_object(operands)) {
    return {undecided ? Verdict::Undecided : Verdict::Refuted, true, 0};
  }
  if (approximate) return kUndecided;
  return {Verdict::Refuted, false, mask};
}

}  // namespace kestrune::decide
