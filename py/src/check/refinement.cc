// Refinement checks: `check_refinement`.
//
// A refinement is its base narrowed by constraints. The base is checked
// first; only a value the base accepts is asked the constraints, in their
// stored order. Every host call (comparison, remainder, length, predicate,
// truth test) folds its exception to failure of that constraint, except that
// an ordinary exception raised by a predicate is reported as its own
// violation.

#include <string>
#include <string_view>

#include "binding/ref.h"
#include "check/host_cursor.h"
#include "check/json_tree_cursor.h"
#include "check/pattern_matcher.h"
#include "check/walk.h"

namespace kestrune::py {

using ir::Constraint;
using ir::ConstraintKind;
using ir::Node;

namespace {

// The truth of a new reference, folding any exception to false.
bool truth_of(Ref result, WalkState& state) {
  if (!result) {
    state.fold_exception();
    return false;
  }
  if (result.get() == Py_True) return true;
  if (result.get() == Py_False) return false;
  int truth = PyObject_IsTrue(result.get());
  if (truth < 0) state.fold_exception();
  return truth == 1;
}

// The rich comparison a value must pass against an order bound.
int comparison_of(ConstraintKind kind) {
  if (ir::is_lower(kind)) return ir::is_strict(kind) ? Py_GT : Py_GE;
  return ir::is_strict(kind) ? Py_LT : Py_LE;
}

// The code of the constraint's violation.
const char* code_of(const Constraint& c) { return ir::constraint_kind(c.kind).code; }

// The expected text of the constraint's violation: the kind's text, then the
// display of what the constraint carries.
std::string expected_of(const Constraint& c, std::string_view payload) {
  return std::string(ir::constraint_kind(c.kind).expected).append(payload);
}

// The length of the stored data for the builtin containers and text types
// (a subclass's own __len__ is not consulted), else len(value). -1 with an
// exception pending when len() failed.
Py_ssize_t true_length(PyObject* value) {
  if (PyUnicode_Check(value)) return PyUnicode_GET_LENGTH(value);
  if (PyList_Check(value)) return PyList_GET_SIZE(value);
  if (PyTuple_Check(value)) return PyTuple_GET_SIZE(value);
  if (PyDict_Check(value)) return PyDict_GET_SIZE(value);
  if (PyBytes_Check(value)) return PyBytes_GET_SIZE(value);
  if (PyAnySet_Check(value)) return PySet_GET_SIZE(value);
  return PyObject_Size(value);
}

}  // namespace

Ref take_exception() {
#if PY_VERSION_HEX >= 0x030C0000
  return Ref::steal(PyErr_GetRaisedException());
#else
  PyObject *type, *exception, *traceback;
  PyErr_Fetch(&type, &exception, &traceback);
  PyErr_NormalizeException(&type, &exception, &traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  return Ref::steal(exception);
#endif
}

namespace {

// Each check answers whether the value satisfies the constraint and, in the
// recording modes, appends the violation of a failure.

// Whether comparing, or taking the remainder of, the value by the constant
// runs only the builtin numbers' code. When the walk bars user code and it
// would run some, the walk is stopped (see `WalkState::bars_user_code`).
bool barred(PyObject* value, PyObject* constant, WalkState& state) {
  if (!state.bars_user_code) return false;
  if ((PyLong_CheckExact(value) || PyFloat_CheckExact(value) || PyBool_Check(value)) &&
      (PyLong_CheckExact(constant) || PyFloat_CheckExact(constant))) {
    return false;
  }
  state.met_user_code = true;
  state.stop = true;
  return true;
}

bool check_bound(const Constraint& c, PyObject* value, Context& context) {
  PyObject* bound = pool_entry(context, c.number);
  if (bound == nullptr || barred(value, bound, *context.state)) return false;
  if (truth_of(Ref::steal(PyObject_RichCompare(value, bound, comparison_of(c.kind))),
               *context.state)) {
    return true;
  }
  if (context.recording() && !context.state->stop) {
    record(context, code_of(c), expected_of(c, constant_display(bound)), value);
  }
  return false;
}

// A MinLen or MaxLen constraint on a value of `length` (-1 with the
// exception of a failed len() pending).
template <class C>
bool check_length(const Constraint& c, Py_ssize_t length, Arg<C> value, Context& context) {
  bool member = false;
  if (length < 0) {
    context.state->fold_exception();
  } else {
    member = length_admitted(c, static_cast<uint64_t>(length));
  }
  if (!member && context.recording() && !context.state->stop) {
    record_value<C>(context, code_of(c), expected_of(c, std::to_string(c.number)), value);
  }
  return member;
}

bool check_multiple_of(const Constraint& c, PyObject* value, Context& context) {
  PyObject* divisor = pool_entry(context, c.number);
  if (divisor == nullptr || barred(value, divisor, *context.state)) return false;
  WalkState& state = *context.state;
  bool member = false;
  Ref remainder = Ref::steal(PyNumber_Remainder(value, divisor));
  if (!remainder) {
    state.fold_exception();
  } else {
    Ref zero = Ref::steal(PyLong_FromLong(0));
    if (!zero) {
      state.fold_exception();
    } else {
      member = truth_of(Ref::steal(PyObject_RichCompare(remainder.get(), zero.get(), Py_EQ)),
                        state);
    }
  }
  if (!member && context.recording() && !state.stop) {
    record(context, code_of(c), expected_of(c, constant_display(divisor)), value);
  }
  return member;
}

bool check_predicate(const Constraint& c, PyObject* value, Context& context) {
  PyObject* predicate = pool_entry(context, c.number);
  if (predicate == nullptr) return false;
  WalkState& state = *context.state;
  Ref result = Ref::steal(PyObject_CallOneArg(predicate, value));
  int truth = -1;
  if (result) truth = PyObject_IsTrue(result.get());
  if (truth == 1) return true;
  if (truth == 0) {
    if (context.recording()) record(context, code_of(c), expected_of(c, ""), value);
    return false;
  }
  if (pending_exception_is_fatal()) {
    state.fold_exception();
    return false;
  }
  if (!context.recording()) {
    PyErr_Clear();
    return false;
  }
  Ref raised = take_exception();
  std::string text = raised ? exception_text(raised.get()) : std::string(kUnrepresentable);
  record(context, "predicate_error",
         "a predicate that does not raise (raised " + text + ")", value);
  return false;
}

bool check_pattern(const Constraint& c, PyObject* value, Context& context) {
  const std::string& pattern = *c.pattern;
  bool member = false;
  if (PyUnicode_Check(value)) {
    const regex::Matcher* matcher = nullptr;
    if (context.state->precompute != nullptr) {
      matcher = context.state->precompute->pattern_matcher(pattern);
    }
    CompiledPattern compiled;
    if (matcher == nullptr) {
      compiled = compile_full_match(pattern);
      matcher = compiled.matcher.get();
    }
    member = matcher != nullptr && full_match_str(*matcher, value);
  }
  if (!member && context.recording()) {
    record(context, code_of(c), expected_of(c, quoted_pattern(pattern)), value);
  }
  return member;
}

bool check_constraint(const Constraint& c, PyObject* value, Context& context) {
  switch (c.kind) {
    case ConstraintKind::Ge:
    case ConstraintKind::Gt:
    case ConstraintKind::Le:
    case ConstraintKind::Lt: return check_bound(c, value, context);
    case ConstraintKind::MinLen:
    case ConstraintKind::MaxLen: return check_length<HostCursor>(c, true_length(value), value, context);
    case ConstraintKind::MultipleOf: return check_multiple_of(c, value, context);
    case ConstraintKind::Predicate: return check_predicate(c, value, context);
    case ConstraintKind::Regex: return c.pattern != nullptr && check_pattern(c, value, context);
  }
  return false;
}

// The constraints in their order, each asked by `check_one(constraint)`.
template <class CheckOne>
bool check_each(const Node& node, Context& context, CheckOne&& check_one) {
  WalkState& state = *context.state;
  bool member = true;
  for (const Constraint& constraint : node.constraints()) {
    if (state.stop) return false;
    if (check_one(constraint)) continue;
    member = false;
    if (context.fail_fast() || state.stop) return false;
  }
  return member && !state.stop;
}

}  // namespace

template <class C>
bool check_refinement(const Node& node, Arg<C> value, Context& context) {
  const Node& base = node.base().get();
  // Membership alone tests a scalar base in place.
  if (!(context.recording() ? check<C>(base, value, context) : check_boolean<C>(base, value, context))) {
    return false;
  }
  if constexpr (C::kHost) {
    return check_constraints(node, value, context);
  } else {
    // An array's length is its element count; any other constraint is asked
    // of the host object the value loads as.
    if (C::kind(value) == json::Kind::Array && only_length_constraints(node.constraints())) {
      const Py_ssize_t length = C::sequence_length(value, false);
      return check_each(node, context, [&](const Constraint& c) {
        return check_length<C>(c, length, value, context);
      });
    }
    Ref host = C::of(*context.state).to_host(value);
    if (!host) {
      context.state->fold_exception();
      return false;
    }
    return check_constraints(node, host.get(), context);
  }
}

template bool check_refinement<HostCursor>(const Node&, PyObject*, Context&);
template bool check_refinement<TreeCursor>(const Node&, TreeCursor::Value, Context&);

bool check_constraints(const Node& node, PyObject* value, Context& context) {
  return check_each(node, context, [&](const Constraint& c) { return check_constraint(c, value, context); });
}

}  // namespace kestrune::py
