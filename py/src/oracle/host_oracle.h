// The oracle that answers the decisions' questions about pooled objects by
// asking the interpreter.
//
// One `HostOracle` serves one query, over the query's schema (its pool and
// definitions; the schema outlives the oracle). It owns the class-identity
// table that numbers classes in order of first sight. Every exception raised
// while answering is dropped and the answer becomes unknown or declined; no
// operation leaves an exception set. A fatal exception is kept in the query's
// `FatalSink` (fatal_sink.h) for the query to raise, and every later question
// is declined. Runs with the interpreter lock held.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <unordered_map>
#include <vector>

#include "binding/ref.h"
#include "ir/oracle.h"
#include "ir/schema.h"

namespace kestrune::py {

class HostOracle final : public ir::Oracle {
 public:
  explicit HostOracle(const ir::Schema& schema) : schema_(schema) {}
  HostOracle(const HostOracle&) = delete;
  HostOracle& operator=(const HostOracle&) = delete;

  ir::LeafValue constant_value(uint64_t index) override;
  ir::LeafValue literal_value(uint64_t index) override;
  ir::ClassInfo class_info(uint64_t index, bool* declined) override;
  ir::Tri leaf_included(const ir::Node& leaf, const ir::Node& schema) override;
  ir::Ordering compare(uint64_t a, uint64_t b) override;
  ir::Tri literals_disjoint(std::span<const uint64_t> a, std::span<const uint64_t> b) override;
  ir::Tri integer_range_empty(uint64_t lower, bool lower_exclusive, uint64_t upper,
                              bool upper_exclusive) override;
  ir::Tri is_multiple(uint64_t divisor, uint64_t value) override;
  ir::Tri plain_class(const ir::Node& node) override;
  ir::KindCode constant_kind(uint64_t index) override;
  ir::Tri class_may_be_kind(uint64_t class_index, ir::KindCode kind) override;
  ir::Tri class_derives_kind(uint64_t class_index, ir::KindCode kind) override;
  ir::Tri kind_is_subclass(ir::KindCode kind, uint64_t class_index) override;
  ir::Tri constants_differ(uint64_t a, uint64_t b) override;

 private:
  // The pool entry (borrowed), or null for an index outside the pool.
  PyObject* entry(uint64_t index) const;
  // The pool entry when it is a class, else null.
  PyObject* class_entry(uint64_t index) const;
  ir::ClassId identity(PyObject* cls);
  bool is_enumeration(PyObject* cls);
  ir::Tri enumeration_included(PyObject* cls, const ir::Node& schema);

  const ir::Schema& schema_;
  // Class identity -> ClassId; `kept` holds a reference to every class in
  // the table so no identity is reused while the query runs.
  std::unordered_map<const PyObject*, ir::ClassId> identities_;
  std::vector<Ref> kept_;
};

}  // namespace kestrune::py
