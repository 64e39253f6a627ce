// Rendering the composite kinds: sequences, records and mappings, objects,
// unions (literal operands ordered by their texts), intersections (with the
// class-shaped form) and refinements with their constraints.

#include <algorithm>

#include "binding/ref.h"
#include "errors.h"
#include "ir/container.h"
#include "render/renderer.h"

namespace kestrune::py {

using ir::Node;
using ir::NodeKind;

namespace {

std::string joined(const std::vector<std::string>& texts, const char* separator) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

// repr() of the pattern as a Python str; the quoted-text form when that fails.
std::string pattern_text(const std::string& pattern) {
  Ref text = Ref::steal(
      PyUnicode_DecodeUTF8(pattern.data(), static_cast<Py_ssize_t>(pattern.size()), "strict"));
  if (text) {
    Ref shown = Ref::steal(PyObject_Repr(text.get()));
    if (shown) {
      Py_ssize_t size = 0;
      if (const char* data = PyUnicode_AsUTF8AndSize(shown.get(), &size)) {
        return std::string(data, static_cast<size_t>(size));
      }
    }
  }
  PyErr_Clear();
  return quoted_text(pattern);
}

// What a rendered text evaluates to, for the "|" between texts.
enum class Operand { Type, Validator, Literal };

Operand operand_of(const std::string& text) {
  if (text.empty()) return Operand::Type;
  if (text[0] == '{' || text[0] == '[') return Operand::Literal;
  for (const char* call :
       {"anything", "nothing", "complement(", "intersection(", "recursive(", "union(", "object("}) {
    if (text.rfind(call, 0) == 0) return Operand::Validator;
  }
  // The variable of a recursive definition: X, Y, Z, T3, ...
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const bool variable = (text.size() == 1 && text[0] >= 'X' && text[0] <= 'Z') ||
                        (text.size() > 1 && text[0] == 'T' &&
                         std::all_of(text.begin() + 1, text.end(), digit));
  return variable ? Operand::Validator : Operand::Type;
}

// Whether the texts joined by "|" evaluate, left to right, to their union:
// a validator joins anything, and two types make a typing union; a dict or
// list literal beside a type fails, and two dict literals merge into one
// dict.
bool bar_rebuilds(const std::vector<std::string>& texts) {
  if (texts.empty()) return true;
  Operand so_far = operand_of(texts[0]);
  for (size_t i = 1; i < texts.size(); ++i) {
    const Operand next = operand_of(texts[i]);
    if (so_far == Operand::Validator || next == Operand::Validator) {
      so_far = Operand::Validator;
    } else if (so_far == Operand::Type && next == Operand::Type) {
      so_far = Operand::Type;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string Renderer::sequence(const Node& node, uint32_t depth) {
  std::vector<std::string> texts;
  for (const Node& element : node.prefix()) texts.push_back(this->node(element, depth + 1));
  const bool has_tail = static_cast<bool>(node.tail());
  const bool has_prefix = !texts.empty();
  if (has_tail) texts.push_back(this->node(node.tail().get(), depth + 1));
  if (node.is_tuple()) {
    if (!has_prefix && !has_tail) return "tuple[()]";
    if (has_tail) texts.push_back("...");
    return "tuple[" + joined(texts, ", ") + "]";
  }
  if (!has_prefix && has_tail) return "list[" + texts.front() + "]";
  if (has_prefix && has_tail) texts.push_back("...");
  return "[" + joined(texts, ", ") + "]";
}

std::string Renderer::record(const Node& node, uint32_t depth) {
  const ir::FieldList& fields = node.fields();
  const ir::ClauseList& clauses = node.clauses();
  if (fields.size() == 0 && clauses.size() == 1) {
    return "dict[" + this->node(clauses[0].key, depth + 1) + ", " +
           this->node(clauses[0].value, depth + 1) + "]";
  }
  std::vector<std::string> entries;
  for (const ir::Field& field : fields) {
    entries.push_back("'" + *field.name + (field.required ? "" : "?") +
                      "': " + this->node(field.node, depth + 1));
  }
  for (const ir::CatchAllClause& clause : clauses) {
    entries.push_back(this->node(clause.key, depth + 1) + ": " +
                      this->node(clause.value, depth + 1));
  }
  return "{" + joined(entries, ", ") + "}";
}

std::string Renderer::object(const Node& node, uint32_t depth) {
  std::vector<std::string> attributes;
  for (const ir::Field& field : node.fields()) {
    attributes.push_back(*field.name + (field.required ? "" : "?") + "=" +
                         this->node(field.node, depth + 1));
  }
  return "object(" + joined(attributes, ", ") + ")";
}

std::string Renderer::union_of(const Node& node, uint32_t depth) {
  const ir::NodeList& operands = node.operands();
  std::vector<std::string> texts;
  texts.reserve(operands.size());
  size_t first_literal = operands.size(), literal_end = operands.size();
  for (size_t i = 0; i < operands.size(); ++i) {
    texts.push_back(this->node(operands[i], depth + 1));
    if (operands[i].is(NodeKind::Literal)) {
      if (first_literal == operands.size()) first_literal = i;
      literal_end = i + 1;
    }
  }
  // The literal operands are adjacent in the canonical order; they are shown
  // in the byte order of their texts rather than in pool order.
  if (first_literal < literal_end) {
    std::sort(texts.begin() + static_cast<std::ptrdiff_t>(first_literal),
              texts.begin() + static_cast<std::ptrdiff_t>(literal_end));
  }
  if (!bar_rebuilds(texts)) return "union(" + joined(texts, ", ") + ")";
  return joined(texts, " | ");
}

std::string Renderer::intersection(const Node& node, uint32_t depth) {
  const ir::NodeList& operands = node.operands();
  const Node* instance = nullptr;
  size_t instances = 0, shapes = 0;
  for (const Node& operand : operands) {
    if (operand.is(NodeKind::Instance)) {
      instance = &operand;
      ++instances;
    } else if (operand.is(NodeKind::Sequence) || operand.is(NodeKind::Object)) {
      ++shapes;
    }
  }
  std::vector<std::string> texts;
  if (instances == 1 && shapes >= 1) {
    // A class-shaped intersection (a dataclass with its attributes, a named
    // tuple with its attributes and positions) shows the class.
    texts.push_back(this->node(*instance, depth + 1));
    for (const Node& operand : operands) {
      if (operand.is(NodeKind::Instance) || operand.is(NodeKind::Sequence) ||
          operand.is(NodeKind::Object)) {
        continue;
      }
      texts.push_back(this->node(operand, depth + 1));
    }
    if (texts.size() == 1) return texts.front();
  } else {
    for (const Node& operand : operands) texts.push_back(this->node(operand, depth + 1));
  }
  return "intersection(" + joined(texts, ", ") + ")";
}

std::string Renderer::refinement(const Node& node, uint32_t depth) {
  std::vector<std::string> texts{this->node(node.base().get(), depth + 1)};
  for (const ir::Constraint& c : node.constraints()) {
    std::string payload;
    switch (ir::constraint_kind(c.kind).payload) {
      case ir::ConstraintPayload::Constant: payload = constant(c.number); break;
      case ir::ConstraintPayload::Callable: payload = "..."; break;
      case ir::ConstraintPayload::Length: payload = std::to_string(c.number); break;
      case ir::ConstraintPayload::Pattern:
        payload = pattern_text(c.pattern ? *c.pattern : std::string());
        break;
    }
    texts.push_back(std::string(ir::constraint_kind(c.kind).name) + "(" + payload + ")");
  }
  return "Annotated[" + joined(texts, ", ") + "]";
}

// `Sequence[int]`, `Mapping[str, int]`, `type[C]`, `Pattern[str]`: the
// form's name and its items.
std::string Renderer::container(const Node& node, uint32_t depth) {
  std::vector<std::string> items;
  for (const Node& item : node.items()) items.push_back(this->node(item, depth + 1));
  return std::string(ir::container_name(ir::form_of(node))) + "[" + joined(items, ", ") + "]";
}

}  // namespace kestrune::py
