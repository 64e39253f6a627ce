// What every structural decision step receives.
//
// The oracle answers every question about pooled host objects; the
// definitions are the bodies that back edges of both operands of a query
// refer to (a two-schema query compiles its candidate into the subject's pool
// and definitions, so indices are comparable); the budget bounds the work.
// `depth` counts the structural steps currently open: beyond
// `kMaxDecisionDepth` a step answers undecided, so no schema can exhaust the
// native stack. `assumption_hits` counts the pairs proved by coinduction, so a
// caller can tell a proof that rested on an assumption still under proof.
#pragma once

#include <cstdint>
#include <vector>

#include "decide/work_budget.h"
#include "ir/oracle.h"
#include "ir/schema.h"

namespace kestrune::decide {

constexpr uint32_t kMaxDecisionDepth = 1000;

struct DecisionContext {
  ir::Oracle& oracle;
  const std::vector<ir::Definition>& definitions;
  WorkBudget& budget;
  uint32_t depth = 0;
  uint64_t assumption_hits = 0;
};

// Opens one structural step: takes a unit of the budget and one level of
// depth. `ok()` is false when either is exhausted (nothing is then taken).
class StepScope {
 public:
  explicit StepScope(DecisionContext& context) : context_(context) {
    if (context.depth >= kMaxDecisionDepth || !context.budget.take()) return;
    ++context.depth;
    open_ = true;
  }
  ~StepScope() {
    if (open_) --context_.depth;
  }
  StepScope(const StepScope&) = delete;
  StepScope& operator=(const StepScope&) = delete;

  bool ok() const { return open_; }

 private:
  DecisionContext& context_;
  bool open_ = false;
};

}  // namespace kestrune::decide
