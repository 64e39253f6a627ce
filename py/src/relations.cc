// The relation queries: one host oracle and one work budget per call.
//
// A two-schema question reads `other` into a builder seeded with the
// validator's pool and definitions, so both roots share one numbering; the
// combined schema is not finalised (no size bound applies to `other`, no
// definition is pruned). What a decision cannot settle is undecided, and an
// ordinary exception raised by user code while deciding (a predicate, a
// comparison) only leaves its question unanswered; a fatal one (an interrupt,
// SystemExit, MemoryError, RecursionError) ends the query and propagates.
#include "relations.h"

#include "binding/release.h"
#include "decide/queries.h"
#include "oracle/fatal_sink.h"
#include "oracle/host_oracle.h"
#include "read/read_spec.h"
#include "witness/candidates.h"

namespace kestrune::py {

namespace {

decide::Verdict decided(decide::Verdict verdict) {
  // The oracle drops every exception it meets; make sure none leaks.
  PyErr_Clear();
  return verdict;
}

// `other` as a validator, compiled when it is a spec.
Ref validator_of(PyObject* other) {
  if (is_validator(other)) return Ref::borrow(other);
  return Ref::steal(PyObject_CallOneArg(reinterpret_cast<PyObject*>(validator_type()), other));
}

// -1 on an exception, else whether `value` is a member of `validator`.
int admits(PyObject* validator, PyObject* value) {
  Ref name = Ref::steal(PyUnicode_InternFromString("is_valid"));
  if (!name) return -1;
  Ref answer = Ref::steal(PyObject_CallMethodOneArg(validator, name.get(), value));
  if (!answer) return -1;
  return PyObject_IsTrue(answer.get());
}

// The first candidate `self` admits and `other` refuses; empty when there
// is none. An exception met on the way drops that candidate (a fatal one is
// kept in the query's sink and ends the search).
Ref checked_counterexample(ValidatorObject* self, PyObject* other, const ir::Schema& query,
                           HostOracle& oracle) {
  Ref candidate_validator = validator_of(other);
  if (!candidate_validator) {
    drop_host_error();
    return Ref();
  }
  WitnessSearch search{query, oracle};
  std::vector<Ref> candidates = candidates_outside(self->schema.root, query.root, search);
  drop_host_error();
  for (const Ref& candidate : candidates) {
    if (host_query_aborted()) return Ref();
    int in_self = admits(reinterpret_cast<PyObject*>(self), candidate.get());
    if (in_self != 1) {
      drop_host_error();
      continue;
    }
    int in_other = admits(candidate_validator.get(), candidate.get());
    if (in_other == 0) return candidate;
    drop_host_error();
  }
  return Ref();
}

}  // namespace

PyObject* query_is_empty(ValidatorObject* self) {
  drain_pending_releases();
  FatalSink fatal;
  HostOracle oracle(self->schema);
  decide::WorkBudget budget;
  decide::DecisionContext context{oracle, self->schema.definitions, budget};
  decide::Verdict verdict = decided(decide::query_emptiness(self->schema.root, context));
  if (fatal.restore()) return nullptr;
  return PyBool_FromLong(verdict == decide::Verdict::Proved);
}

namespace {

// `other` read next to the validator's schema: the combined pool and
// definitions, with `other`'s root. Empty with the reading's exception set.
std::optional<ir::Schema> read_beside(ValidatorObject* self, PyObject* other) {
  drain_pending_releases();
  ir::SchemaBuilder builder = seed_builder(self);
  std::optional<ir::Node> other_root = read_spec(other, builder);
  if (!other_root) return std::nullopt;
  ir::Schema query;
  query.pool = std::move(builder.pool());
  query.definitions = std::move(builder.definitions());
  query.root = std::move(*other_root);
  return query;
}

}  // namespace

PyObject* query_relation(ValidatorObject* self, PyObject* other, RelationQuestion question) {
  std::optional<ir::Schema> read = read_beside(self, other);
  if (!read) return nullptr;
  const ir::Schema& query = *read;

  FatalSink fatal;
  HostOracle oracle(query);
  decide::WorkBudget budget;
  decide::DecisionContext context{oracle, query.definitions, budget};
  const ir::Node& subject = self->schema.root;
  decide::Verdict verdict =
      question == RelationQuestion::EquivalentTo
          ? decided(decide::query_equivalence(subject, query.root, context))
          : decided(decide::query_inclusion(subject, query.root, context));
  if (verdict == decide::Verdict::Undecided && question == RelationQuestion::RelationTo &&
      !host_query_aborted() && checked_counterexample(self, other, query, oracle)) {
    verdict = decide::Verdict::Refuted;
  }
  if (fatal.restore()) return nullptr;
  if (question != RelationQuestion::RelationTo) {
    return PyBool_FromLong(verdict == decide::Verdict::Proved);
  }
  switch (verdict) {
    case decide::Verdict::Proved: return PyUnicode_FromString("subset");
    case decide::Verdict::Refuted: return PyUnicode_FromString("not_subset");
    default: return PyUnicode_FromString("undecided");
  }
}

PyObject* query_counterexample(ValidatorObject* self, PyObject* other) {
  std::optional<ir::Schema> read = read_beside(self, other);
  if (!read) return nullptr;
  FatalSink fatal;
  HostOracle oracle(*read);
  Ref found = checked_counterexample(self, other, *read, oracle);
  PyErr_Clear();
  if (fatal.restore()) return nullptr;
  if (!found) Py_RETURN_NONE;
  return PyTuple_Pack(1, found.get());
}

}  // namespace kestrune::py
