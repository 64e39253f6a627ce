// The per-thread descriptor operation budget (see operation_budget.h).
#include "descr/operation_budget.h"

namespace kestrune::descr {
namespace {

// Outside any scope nothing is allowed: every operation fails.
thread_local uint32_t operations_left = 0;
// Both allowances start at zero, so any operation or nonzero automaton charge made outside a scope
// fails.
thread_local size_t automaton_bytes_left = 0;

}  // namespace

bool OperationBudget::take() {
  if (operations_left == 0) return false;
  --operations_left;
  return true;
}

void OperationBudget::take_if_any() {
  if (operations_left != 0) --operations_left;
}

uint32_t OperationBudget::remaining() { return operations_left; }

bool OperationBudget::charge_automaton(size_t bytes) {
  // Zeroing on refusal means a later, smaller automaton in the same scope is refused as well.
  if (bytes > automaton_bytes_left) {
    automaton_bytes_left = 0;
    return false;
  }
  automaton_bytes_left -= bytes;
  return true;
}

// The outer remainders are saved before the reset, so a nested scope starts with full amounts, and
// its spending is dropped when the destructor restores them.
OperationBudgetScope::OperationBudgetScope()
    : saved_operations_(operations_left), saved_automaton_bytes_(automaton_bytes_left) {
  operations_left = OperationBudget::kOperations;
  automaton_bytes_left = OperationBudget::kAutomatonBytes;
}

OperationBudgetScope::~OperationBudgetScope() {
  operations_left = saved_operations_;
  automaton_bytes_left = saved_automaton_bytes_;
}

}  // namespace kestrune::descr
