// The per-thread budget of descriptor operations: `OperationBudget` and the
// scope `OperationBudgetScope` that opens a fresh one.
//
// Every union or intersection of whole descriptors takes one unit and fails
// when none is left; a few derived constructions (set-line differences,
// sequence products) take a unit while any is left without failing on their
// own. Automaton constructions also count the table bytes they produce
// against a second allowance, so a chain of large pattern products ends in a
// failure instead of a long run. A scope sets both to their full amounts and
// restores the previous values when it closes (also on unwinding), so nested
// or reentrant decisions on one thread do not disturb each other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrune::descr {

class OperationBudget {
 public:
  static constexpr uint32_t kOperations = 4096;
  // Table bytes of automata built under one scope (eight full-size automata).
  static constexpr size_t kAutomatonBytes = 64u << 20;

  // Takes one unit; false (nothing taken) when none is left.
  static bool take();
  // Takes one unit when any is left; never fails.
  static void take_if_any();
  static uint32_t remaining();
  // Counts `bytes` of automaton tables; false once the allowance is spent.
  static bool charge_automaton(size_t bytes);
};

class OperationBudgetScope {
 public:
  OperationBudgetScope();
  ~OperationBudgetScope();
  OperationBudgetScope(const OperationBudgetScope&) = delete;
  OperationBudgetScope& operator=(const OperationBudgetScope&) = delete;

 private:
  uint32_t saved_operations_;
  size_t saved_automaton_bytes_;
};

}  // namespace kestrune::descr
