// Two records, and two objects.
//
// A record value is a dict whose declared keys hold values of their fields'
// schemas and whose other keys are each admitted by some catch-all clause
// (the key in the clause's key schema, the value in its value schema).
// Declared names are texts, so only clauses whose keys can be texts matter
// for them.
#include <string_view>

#include "decide/emptiness.h"
#include "decide/inclusion_steps.h"
#include "decide/kinds.h"
#include "ir/compare.h"

namespace kestrune::decide {

using ir::Node;
using ir::NodeKind;

namespace {

const ir::Field* find_field(const Node& record, std::string_view name) {
  for (const ir::Field& f : record.fields()) {
    if (*f.name == name) return &f;
  }
  return nullptr;
}

// Whether a clause key schema admits the text `name`.
enum class KeyReach : uint8_t {
  Never,      // admits no text at all, or not this one
  Every,      // admits every text (Anything, str)
  This,       // admits this text (a literal equal to it)
  Uncertain,  // may or may not
};

KeyReach key_reaches(const Node& key, std::string_view name, ir::Oracle& oracle) {
  switch (key.kind()) {
    case NodeKind::Anything:
    case NodeKind::Str:
      return KeyReach::Every;
    case NodeKind::Nothing:
    case NodeKind::None:
    case NodeKind::Bool:
    case NodeKind::Int:
    case NodeKind::Float:
    case NodeKind::Bytes:
    case NodeKind::Sequence:
    case NodeKind::Set:
    case NodeKind::Record:
      return KeyReach::Never;
    case NodeKind::Literal: {
      ir::KindCode k = oracle.constant_kind(key.pool_index());
      if (k == kind::kStr) {
        ir::LeafValue text = oracle.literal_value(key.pool_index());
        if (text.tag == ir::LeafValue::String && text.string_kind == kind::kStr) {
          return text.bytes == name ? KeyReach::This : KeyReach::Never;
        }
        return KeyReach::Uncertain;
      }
      return k == ir::kNoKind ? KeyReach::Uncertain : KeyReach::Never;
    }
    default:
      return KeyReach::Uncertain;
  }
}

// Skips a comparison identical to the one before it.
class Comparisons {
 public:
  explicit Comparisons(const InclusionCall& include) : include_(include) {}
  Verdict operator()(const Node& s, const Node& t) {
    if (previous_s_ != nullptr && ir::nodes_equal(*previous_s_, s) &&
        ir::nodes_equal(*previous_t_, t)) {
      return previous_;
    }
    previous_s_ = &s;
    previous_t_ = &t;
    previous_ = include_(s, t);
    return previous_;
  }

 private:
  const InclusionCall& include_;
  const Node* previous_s_ = nullptr;
  const Node* previous_t_ = nullptr;
  Verdict previous_ = Verdict::Undecided;
};

// A field t declares and s does not: every clause of s that can produce its
// name must give values within t's field schema.
Outcome absent_from_subject(const Node& s, const ir::Field& wanted, Comparisons& compare,
                            ir::Oracle& oracle) {
  if (wanted.required) return Outcome::Refute;  // the value of s without that key
  AllOf all;
  for (const ir::CatchAllClause& clause : s.clauses()) {
    KeyReach reach = key_reaches(clause.key, *wanted.name, oracle);
    if (reach == KeyReach::Never) continue;
    Verdict v = compare(clause.value, wanted.node);
    if (reach == KeyReach::Uncertain && v != Verdict::Proved) {
      all.add(Outcome::Undecided);
    } else {
      all.add(component_outcome(v));
    }
  }
  return all.result();
}

// A field s declares and t does not: t must admit it through a clause, or
// the field can never be present.
Outcome absent_from_candidate(const ir::Field& field, const Node& t, const InclusionCall& include) {
  bool uncertain = false;
  int refuting = 0;
  for (const ir::CatchAllClause& clause : t.clauses()) {
    KeyReach reach = key_reaches(clause.key, *field.name, include.context.oracle);
    if (reach == KeyReach::Never) continue;
    if (reach == KeyReach::Uncertain) {
      uncertain = true;
      continue;
    }
    Verdict v = include(field.node, clause.value);
    if (v == Verdict::Proved) return Outcome::Proved;
    if (v == Verdict::Refuted) {
      ++refuting;
    } else {
      uncertain = true;
    }
  }
  Verdict empty = emptiness_verdict(field.node, include.context);
  if (empty == Verdict::Proved) return Outcome::Proved;
  if (uncertain) return Outcome::Undecided;
  // With no clause for the name a present field refutes; with one, a value
  // outside that clause does. Two clauses may each miss different values.
  if (refuting == 1) return Outcome::Refute;
  if (refuting == 0 && empty == Verdict::Refuted) return Outcome::Refute;
  return Outcome::Undecided;
}

}  // namespace

Outcome record_inclusion(const Node& s, const Node& t, const InclusionCall& include) {
  ir::Oracle& oracle = include.context.oracle;
  Comparisons compare(include);
  AllOf all;
  for (const ir::Field& wanted : t.fields()) {
    const ir::Field* have = find_field(s, *wanted.name);
    if (have == nullptr) {
      all.add(absent_from_subject(s, wanted, compare, oracle));
    } else if (wanted.required && !have->required) {
      all.add(Outcome::Refute);  // the value of s without that key
    } else {
      all.add(component_outcome(compare(have->node, wanted.node)));
    }
    if (all.refuted()) return all.result();
  }
  for (const ir::Field& field : s.fields()) {
    if (find_field(t, *field.name) != nullptr) continue;
    all.add(absent_from_candidate(field, t, include));
    if (all.refuted()) return all.result();
  }
  for (const ir::CatchAllClause& clause : s.clauses()) {
    bool covered = false;
    for (const ir::CatchAllClause& wider : t.clauses()) {
      if (include(clause.key, wider.key) == Verdict::Proved &&
          include(clause.value, wider.value) == Verdict::Proved) {
        covered = true;
        break;
      }
    }
    if (!covered) all.add(Outcome::Undecided);
  }
  return all.result();
}

Outcome object_inclusion(const Node& s, const Node& t, const InclusionCall& include) {
  AllOf all;
  for (const ir::Field& wanted : t.fields()) {
    const ir::Field* have = find_field(s, *wanted.name);
    if (have == nullptr) {
      // s says nothing of this attribute: its members may lack it, or carry
      // any value in it.
      if (wanted.required) return Outcome::Refute;
      all.add(component_outcome(include(Node::anything(), wanted.node)));
    } else if (wanted.required && !have->required) {
      return Outcome::Refute;
    } else {
      all.add(component_outcome(include(have->node, wanted.node)));
    }
    if (all.refuted()) return all.result();
  }
  return all.result();
}

}  // namespace kestrune::decide
