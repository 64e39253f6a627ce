// The step budget of one query.
//
// Every entry into structural emptiness or structural inclusion takes one
// step; once the budget is spent every further step answers undecided without
// doing anything, so a query on an adversarial schema ends quickly instead of
// running long. One budget serves a whole query (both directions of an
// equivalence included).
#pragma once

#include <cstdint>

namespace kestrune::decide {

class WorkBudget {
 public:
  static constexpr uint32_t kSteps = 1'000'000;

  explicit WorkBudget(uint32_t steps = kSteps) : remaining_(steps) {}

  // Takes one step; false (and nothing taken) when the budget is spent.
  bool take() {
    if (remaining_ == 0) return false;
    --remaining_;
    return true;
  }
  bool spent() const { return remaining_ == 0; }
  uint32_t remaining() const { return remaining_; }

 private:
  uint32_t remaining_;
};

}  // namespace kestrune::decide
