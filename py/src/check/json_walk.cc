// The in-place JSON walk: `is_json_member`, `json_to_host`.
//
// It mirrors the host walk's BooleanOnly mode over tree nodes: null, booleans,
// integers of any size, floats, strings, arrays and objects. Nesting, the
// recursion guard and the stop flag are those of the host walk's state.

#include "check/json_walk.h"

#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "binding/ref.h"
#include "check/json_build.h"
#include "check/walk.h"

namespace kestrune::py {

using ir::Node;
using ir::NodeKind;
using json::Kind;
using json::TreeNode;

PyObject* json_to_host(const json::Document& document, const TreeNode& node) {
  switch (node.kind) {
    case Kind::Null: return Py_NewRef(Py_None);
    case Kind::True: return Py_NewRef(Py_True);
    case Kind::False: return Py_NewRef(Py_False);
    case Kind::Int: return PyLong_FromLongLong(document.as_int(node));
    case Kind::BigInt: {
      std::string digits(document.text(node));
      return PyLong_FromString(digits.c_str(), nullptr, 10);
    }
    case Kind::Float: return PyFloat_FromDouble(document.as_float(node));
    case Kind::String: return make_str(document.text(node), node.width);
    case Kind::Array: {
      Ref list = Ref::steal(PyList_New(node.count));
      if (!list) return nullptr;
      const TreeNode* child = document.first_child(node);
      for (uint32_t i = 0; i < node.count; ++i, child = &document.next_sibling(*child)) {
        PyObject* item = json_to_host(document, *child);
        if (item == nullptr) return nullptr;
        PyList_SET_ITEM(list.get(), i, item);
      }
      return list.release();
    }
    case Kind::Object: {
      Ref dict = Ref::steal(PyDict_New());
      if (!dict) return nullptr;
      const TreeNode* key = document.first_child(node);
      for (uint32_t i = 0; i < node.count; ++i) {
        const TreeNode& value = document.next_sibling(*key);
        Ref k = Ref::steal(json_to_host(document, *key));
        Ref v = Ref::steal(json_to_host(document, value));
        if (!k || !v || PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) return nullptr;
        key = &document.next_sibling(value);
      }
      return dict.release();
    }
  }
  return nullptr;
}

namespace {

class JsonWalk {
 public:
  JsonWalk(const json::Document& document, WalkState& state) : d_(document), state_(state) {}

  bool check(const Node& node, const TreeNode& value) {
    if (state_.stop) return false;
    if (!state_.open_check()) return false;
    bool member = dispatch(node, value);
    --state_.depth;
    return member && !state_.stop;
  }

 private:
  static bool scalar(NodeKind kind, Kind value) {
    switch (kind) {
      case NodeKind::Anything: return true;
      case NodeKind::None: return value == Kind::Null;
      case NodeKind::Bool: return value == Kind::True || value == Kind::False;
      case NodeKind::Int:
        return value == Kind::Int || value == Kind::BigInt || value == Kind::True ||
               value == Kind::False;
      case NodeKind::Float: return value == Kind::Float;
      case NodeKind::Str: return value == Kind::String;
      default: return false;  // Nothing, Bytes
    }
  }

  // Hands the node to the host walk as the equivalent host object.
  bool on_host(const Node& node, const TreeNode& value) {
    Ref host = Ref::steal(json_to_host(d_, value));
    if (!host) {
      state_.fold_exception();
      return false;
    }
    Context context = boolean_context(&state_);
    --state_.depth;  // the host driver counts this node itself
    bool member = py::check(node, host.get(), context);
    ++state_.depth;
    return member;
  }

  // The base is walked in place; the constraints are asked of the host
  // object, except lengths of arrays, which the tree knows.
  bool refinement(const Node& node, const TreeNode& value) {
    if (!check(node.base().get(), value)) return false;
    const ir::ConstraintList& constraints = node.constraints();
    if (value.kind == Kind::Array) {
      bool lengths_only = true;
      for (const ir::Constraint& c : constraints) {
        lengths_only = lengths_only && (c.kind == ir::ConstraintKind::MinLen ||
                                        c.kind == ir::ConstraintKind::MaxLen);
      }
      if (lengths_only) {
        for (const ir::Constraint& c : constraints) {
          const uint64_t n = value.count;
          if (c.kind == ir::ConstraintKind::MinLen ? n < c.number : n > c.number) return false;
        }
        return true;
      }
    }
    Ref host = Ref::steal(json_to_host(d_, value));
    if (!host) {
      state_.fold_exception();
      return false;
    }
    Context context = boolean_context(&state_);
    return check_constraints(node, host.get(), context) && !state_.stop;
  }

  bool dispatch(const Node& node, const TreeNode& value) {
    const NodeKind kind = node.kind();
    if (ir::is_scalar_kind(kind)) return scalar(kind, value.kind);
    switch (kind) {
      case NodeKind::Literal:
      case NodeKind::Instance:
      case NodeKind::Object:
        return on_host(node, value);
      case NodeKind::Refinement: return refinement(node, value);
      case NodeKind::Sequence: return sequence(node, value);
      case NodeKind::Set: return false;
      case NodeKind::Record: return record(node, value);
      case NodeKind::Union: return union_of(node, value);
      case NodeKind::Intersection: {
        const ir::NodeList& operands = node.operands();
        for (size_t i = 0; i < operands.size(); ++i) {
          const uint64_t expansions = state_.expansions;
          if (!check(operands[i], value)) return false;
          if (i + 1 < operands.size()) state_.note_operand(expansions);
        }
        return true;
      }
      case NodeKind::Complement: {
        bool inner = check(node.operand().get(), value);
        return !state_.stop && !inner;
      }
      case NodeKind::BackEdge: return back_edge(node, value);
      default: return false;  // Placeholder
    }
  }

  bool sequence(const Node& node, const TreeNode& value) {
    if (node.is_tuple() || value.kind != Kind::Array) return false;
    const ir::NodeList& prefix = node.prefix();
    const ir::NodeRef& tail = node.tail();
    const size_t p = prefix.size();
    const size_t n = value.count;
    if ((!tail && n != p) || (tail && n < p)) return false;
    const TreeNode* child = d_.first_child(value);
    if (p == 0 && tail && ir::is_scalar_kind(tail.get().kind()) && state_.depth < kMaxWalkDepth) {
      const NodeKind element = tail.get().kind();
      for (size_t i = 0; i < n; ++i, child = &d_.next_sibling(*child)) {
        if (!scalar(element, child->kind)) return false;
      }
      return true;
    }
    for (size_t i = 0; i < n; ++i, child = &d_.next_sibling(*child)) {
      if (!check(i < p ? prefix[i] : tail.get(), *child)) return false;
    }
    return true;
  }

  // The position of a declared field named `text`, or -1.
  static int field_position(const ir::FieldList& fields, const RecordKeys* keys,
                            std::string_view text) {
    if (keys != nullptr) {
      auto found = keys->positions.find(text);
      return found == keys->positions.end() ? -1 : static_cast<int>(found->second);
    }
    for (size_t i = 0; i < fields.size(); ++i) {
      if (*fields[i].name == text) return static_cast<int>(i);
    }
    return -1;
  }

  bool clauses_admit(const ir::ClauseList& clauses, const TreeNode& key, const TreeNode& value) {
    for (const ir::CatchAllClause& clause : clauses) {
      if (check(clause.key, key) && check(clause.value, value)) return true;
      if (state_.stop) return false;
    }
    return false;
  }

  bool record(const Node& node, const TreeNode& value) {
    if (value.kind != Kind::Object) return false;
    const ir::FieldList& fields = node.fields();
    const ir::ClauseList& clauses = node.clauses();
    const RecordKeys* keys =
        state_.precompute != nullptr ? state_.precompute->record_keys(fields) : nullptr;
    // The later of duplicate declared keys is the one checked.
    constexpr size_t kInline = 32;
    const TreeNode* inline_found[kInline] = {};
    std::vector<const TreeNode*> heap_found;
    const TreeNode** found = inline_found;
    if (fields.size() > kInline) {
      heap_found.assign(fields.size(), nullptr);
      found = heap_found.data();
    }
    bool has_undeclared = false;
    const TreeNode* key = d_.first_child(value);
    for (uint32_t i = 0; i < value.count; ++i) {
      const TreeNode& member = d_.next_sibling(*key);
      int position = field_position(fields, keys, d_.text(*key));
      if (position >= 0) {
        found[position] = &member;
      } else {
        has_undeclared = true;
      }
      key = &d_.next_sibling(member);
    }
    for (size_t j = 0; j < fields.size(); ++j) {
      const size_t i = keys != nullptr ? keys->tested(j) : j;
      if (found[i] == nullptr) {
        if (fields[i].required) return false;
        continue;
      }
      if (!check(fields[i].node, *found[i])) return false;
    }
    if (!has_undeclared) return true;
    // Every undeclared key is a string; these two clause shapes admit all.
    if (clauses.size() == 1 && clauses[0].value.is(NodeKind::Anything) &&
        (clauses[0].key.is(NodeKind::Anything) || clauses[0].key.is(NodeKind::Str))) {
      return true;
    }
    // Undeclared members as the dict the document loads as holds them: of a
    // key given several times, the last value.
    std::vector<std::pair<const TreeNode*, const TreeNode*>> undeclared;
    key = d_.first_child(value);
    for (uint32_t i = 0; i < value.count; ++i) {
      const TreeNode& member = d_.next_sibling(*key);
      if (field_position(fields, keys, d_.text(*key)) < 0) undeclared.emplace_back(key, &member);
      key = &d_.next_sibling(member);
    }
    std::unordered_map<std::string_view, size_t> last;
    if (undeclared.size() > 16) {
      for (size_t i = 0; i < undeclared.size(); ++i) last[d_.text(*undeclared[i].first)] = i;
    }
    for (size_t i = 0; i < undeclared.size(); ++i) {
      const std::string_view text = d_.text(*undeclared[i].first);
      bool later = false;
      if (undeclared.size() > 16) {
        later = last[text] != i;
      } else {
        for (size_t j = i + 1; j < undeclared.size() && !later; ++j) {
          later = d_.text(*undeclared[j].first) == text;
        }
      }
      if (later) continue;
      if (!clauses_admit(clauses, *undeclared[i].first, *undeclared[i].second)) return false;
    }
    return true;
  }

  bool union_of(const Node& node, const TreeNode& value) {
    const ir::NodeList& operands = node.operands();
    if (state_.precompute != nullptr) {
      if (const LiteralLookup* lookup = state_.precompute->literal_lookup(operands)) {
        if (value.kind == Kind::Int) return lookup->ints.count(d_.as_int(value)) != 0;
        // The table holds the UTF-8 of literals without surrogates; a
        // string with one is compared with each literal below.
        if (value.kind == Kind::String && value.width != json::StringWidth::Surrogates) {
          return lookup->texts.count(std::string(d_.text(value))) != 0;
        }
      }
    }
    for (size_t i = 0; i < operands.size(); ++i) {
      const uint64_t expansions = state_.expansions;
      if (check(operands[i], value)) return true;
      if (state_.stop) return false;
      if (i + 1 < operands.size()) state_.note_operand(expansions);
    }
    return false;
  }

  bool back_edge(const Node& node, const TreeNode& value) {
    const uint64_t definition = node.definition();
    if (definition >= state_.schema->definitions.size()) return false;
    struct Expansion {
      JsonWalk& walk;
      const Node& body;
      const TreeNode& value;
    } expansion{*this, state_.schema->definitions[definition], value};
    Context context = boolean_context(&state_);
    return expand_definition(context, definition, &value, nullptr, [](void* closure) {
      auto& e = *static_cast<Expansion*>(closure);
      return e.walk.check(e.body, e.value);
    }, &expansion);
  }

  const json::Document& d_;
  WalkState& state_;
};

}  // namespace

bool is_json_member(const ir::Schema& schema, const Precompute* precompute,
                    const json::Document& document) {
  WalkState state;
  state.schema = &schema;
  state.precompute = precompute;
  JsonWalk walk(document, state);
  bool member = walk.check(schema.root, document.root());
  if (state.restore_fatal()) return false;
  return member;
}

}  // namespace kestrune::py
