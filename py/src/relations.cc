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

namespace kestrune::py {

namespace {

decide::Verdict decided(decide::Verdict verdict) {
  // The oracle drops every exception it meets; make sure none leaks.
  PyErr_Clear();
  return verdict;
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

PyObject* query_relation(ValidatorObject* self, PyObject* other, RelationQuestion question) {
  drain_pending_releases();
  ir::SchemaBuilder builder = seed_builder(self);
  std::optional<ir::Node> other_root = read_spec(other, builder);
  if (!other_root) return nullptr;
  ir::Schema query;
  query.pool = std::move(builder.pool());
  query.definitions = std::move(builder.definitions());
  query.root = std::move(*other_root);

  FatalSink fatal;
  HostOracle oracle(query);
  decide::WorkBudget budget;
  decide::DecisionContext context{oracle, query.definitions, budget};
  const ir::Node& subject = self->schema.root;
  decide::Verdict verdict =
      question == RelationQuestion::EquivalentTo
          ? decided(decide::query_equivalence(subject, query.root, context))
          : decided(decide::query_inclusion(subject, query.root, context));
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

}  // namespace kestrune::py
