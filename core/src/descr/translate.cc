// The translation dispatcher (see translate.h).
#include "descr/translate.h"

#include <algorithm>
#include <cmath>

#include "descr/component_algebra.h"
#include "descr/languages.h"
#include "descr/operation_budget.h"
#include "descr/refine.h"
#include "descr/sequence_automaton.h"
#include "descr/unfold.h"

namespace kestrune::descr {

using ir::NodeKind;

namespace {

class Translator {
 public:
  Translator(ir::Oracle& oracle, const std::vector<ir::Definition>& definitions)
      : oracle_(oracle), definitions_(definitions) {}

  uint32_t approximate() const { return approximate_; }

  std::optional<Descriptor> run(const ir::Node& given, uint32_t depth, Polarity polarity,
                                UnfoldPath path) {
    bool bounded = false;
    const ir::Node* resolved = resolve_reference(given, definitions_, polarity, path, bounded);
    if (resolved == nullptr) return std::nullopt;
    if (bounded) approximate_ = kEveryComponent;
    const ir::Node& node = *resolved;
    if (budget_.steps == 0) return std::nullopt;
    --budget_.steps;
    if (depth == 0) return std::nullopt;
    const uint32_t below = depth - 1;
    switch (node.kind()) {
      case NodeKind::Anything: return Descriptor::anything();
      case NodeKind::Nothing: return Descriptor::nothing();
      case NodeKind::None: return Descriptor::single(component::kNone, full_line(component::kNone));
      case NodeKind::Bool: return Descriptor::single(component::kBool, full_line(component::kBool));
      case NodeKind::Int: {
        Descriptor d = Descriptor::single(component::kInt, full_line(component::kInt));
        d.components[component::kBool].lines.push_back(full_line(component::kBool));
        return d;
      }
      case NodeKind::Float: return Descriptor::single(component::kFloat, full_line(component::kFloat));
      case NodeKind::Str: return Descriptor::single(component::kStr, full_line(component::kStr));
      case NodeKind::Bytes: return Descriptor::single(component::kBytes, full_line(component::kBytes));
      case NodeKind::Literal: return literal(node.pool_index(), polarity);
      case NodeKind::Sequence:
        return nested(node.is_tuple() ? component::kTuple : component::kList,
                      [&] { return sequence(node, below, polarity, path); });
      case NodeKind::Set: {
        size_t c = node.is_frozen() ? component::kFrozenset : component::kSet;
        return nested(c, [&]() -> std::optional<Descriptor> {
          std::optional<Descriptor> element = run(node.element().get(), below, polarity, path);
          if (!element) return std::nullopt;
          return Descriptor::single(c, Line{SetLine{share(std::move(*element)), {}},
                                            trivial_class_part()});
        });
      }
      case NodeKind::Union: {
        std::optional<Descriptor> out = Descriptor::nothing();
        for (const ir::Node& operand : node.operands()) {
          std::optional<Descriptor> d = run(operand, below, polarity, path);
          if (!d) return std::nullopt;
          out = unite(*out, *d);
          if (!out) return std::nullopt;
        }
        return out;
      }
      case NodeKind::Intersection: {
        std::optional<Descriptor> out = Descriptor::anything();
        for (const ir::Node& operand : node.operands()) {
          std::optional<Descriptor> d = run(operand, below, polarity, path);
          if (!d) return std::nullopt;
          out = intersect(*out, *d);
          if (!out) return std::nullopt;
        }
        return out;
      }
      case NodeKind::Complement: {
        std::optional<Descriptor> d = run(node.operand().get(), below, flipped(polarity), path);
        if (!d) return std::nullopt;
        return complement(*d);
      }
      case NodeKind::Record:
        return nested(component::kDict, [&] { return record(node, below, polarity, path); });
      case NodeKind::Instance: return instance(node.pool_index());
      case NodeKind::Refinement: {
        std::optional<Descriptor> base = run(node.base().get(), below, polarity, path);
        if (!base) return std::nullopt;
        return refine(std::move(*base), node.constraints(), oracle_);
      }
      default:  // Object; references were resolved above
        return std::nullopt;
    }
  }

 private:
  // The members of a literal are the values of exactly the constant's type
  // equal to it. None and bool have no subclasses, so their components say
  // exactly that; for int, float, str and bytes the component holds every
  // value of the kind equal to it (a subclass's too), so the literal reads
  // as that set in positive polarity and as nothing in negative polarity.
  std::optional<Descriptor> literal(uint64_t index, Polarity polarity) {
    ir::LeafValue v = oracle_.literal_value(index);
    switch (v.tag) {
      case ir::LeafValue::NoneValue: return Descriptor::single(component::kNone, full_line(component::kNone));
      case ir::LeafValue::Bool:
        return Descriptor::single(component::kBool,
                                  Line{BoolMask{static_cast<uint8_t>(v.boolean ? 2 : 1)},
                                       trivial_class_part()});
      case ir::LeafValue::Int:
      case ir::LeafValue::Float:
      case ir::LeafValue::String: break;
      default: return std::nullopt;  // declined, or a class
    }
    approximate_ |= 1u << (v.tag == ir::LeafValue::Int     ? component::kInt
                           : v.tag == ir::LeafValue::Float ? component::kFloat
                           : v.string_kind == component::kBytes ? component::kBytes
                                                                : component::kStr);
    if (polarity == Polarity::Negative) return Descriptor::nothing();
    if (v.tag == ir::LeafValue::Int) {
      return Descriptor::single(component::kInt, Line{IntSet::point(v.integer), trivial_class_part()});
    }
    if (v.tag == ir::LeafValue::Float) {
      // NaN equals nothing; -0.0 and 0.0 equal each other.
      FloatSet points = std::isnan(v.floating) ? FloatSet::empty()
                        : v.floating == 0     ? unite(FloatSet::point(0.0), FloatSet::point(-0.0))
                                              : FloatSet::point(v.floating);
      return Descriptor::single(component::kFloat, Line{std::move(points), trivial_class_part()});
    }
    if (v.string_kind != component::kStr && v.string_kind != component::kBytes) return std::nullopt;
    std::optional<Language> exactly = literal_language(v.bytes);
    if (!exactly) return std::nullopt;
    return Descriptor::single(v.string_kind, Line{std::move(*exactly), trivial_class_part()});
  }

  // Instances of a class with plain checks: of its built-in kind only when
  // it derives from one (an int class also holds the bools, which are
  // ints), else values of every kind, always with the class required.
  // An enumeration's instances are only its members, which these lines hold
  // among values that are none (`int.__new__` makes an instance of an int
  // enumeration that is no member): an empty line proves that no member is
  // there, but an inhabited one names no member, so its components are
  // approximate.
  std::optional<Descriptor> instance(uint64_t index) {
    bool declined = true;
    ir::ClassInfo info = oracle_.class_info(index, &declined);
    if (declined) return std::nullopt;
    if (info.enumeration) {
      approximate_ |= info.kind == ir::kNoKind ? kEveryComponent
                      : info.kind == component::kInt
                          ? (1u << component::kInt) | (1u << component::kBool)
                          : 1u << info.kind;
    }
    ClassPart classes{ClassLine{{info}, {}}};
    Descriptor d;
    if (info.kind == ir::kNoKind) {
      for (size_t c = 0; c < kComponents; ++c) d.components[c].lines.push_back(Line{full_atom(c), classes});
      return d;
    }
    if (info.kind >= kOtherComponent) return std::nullopt;
    d.components[info.kind].lines.push_back(Line{full_atom(info.kind), classes});
    if (info.kind == component::kInt) {
      d.components[component::kBool].lines.push_back(Line{full_atom(component::kBool), classes});
    }
    return d;
  }

  std::optional<Descriptor> sequence(const ir::Node& node, uint32_t below, Polarity polarity,
                                     const UnfoldPath& path) {
    std::vector<DescriptorRef> prefix;
    for (const ir::Node& item : node.prefix()) {
      std::optional<Descriptor> d = run(item, below, polarity, path);
      if (!d) return std::nullopt;
      prefix.push_back(share(std::move(*d)));
    }
    DescriptorRef tail;
    if (node.tail()) {
      std::optional<Descriptor> d = run(node.tail().get(), below, polarity, path);
      if (!d) return std::nullopt;
      tail = share(std::move(*d));
    }
    std::optional<SequenceRef> shape = sequence_shape(prefix, tail);
    if (!shape) return std::nullopt;
    size_t c = node.is_tuple() ? component::kTuple : component::kList;
    return Descriptor::single(c, Line{std::move(*shape), trivial_class_part()});
  }

  // The key regions a catch-all key covers whole; false for any other key.
  static bool key_regions(const ir::Node& key, std::vector<size_t>& regions) {
    switch (key.kind()) {
      case NodeKind::Anything:
        for (size_t r = 0; r < kKeyRegions; ++r) regions.push_back(r);
        return true;
      case NodeKind::None: regions.push_back(region::kNone); return true;
      case NodeKind::Bool: regions.push_back(region::kBool); return true;
      case NodeKind::Int:
        regions.push_back(region::kBool);
        regions.push_back(region::kInt);
        return true;
      case NodeKind::Float: regions.push_back(region::kFloat); return true;
      case NodeKind::Str: regions.push_back(region::kStr); return true;
      case NodeKind::Bytes: regions.push_back(region::kBytes); return true;
      default: return false;
    }
  }

  // Declared fields, and the undeclared keys each key region admits: the
  // union of the values of the clauses whose key covers the region. A
  // clause key that covers part of a region (a literal, a refinement) is
  // not translated.
  std::optional<Descriptor> record(const ir::Node& node, uint32_t below, Polarity polarity,
                                   const UnfoldPath& path) {
    RecordLine line;
    line.undeclared.fill(nothing_ref());
    for (const ir::Field& field : node.fields()) {
      std::optional<Descriptor> d = run(field.node, below, polarity, path);
      if (!d) return std::nullopt;
      line.fields.push_back({field.name, share(std::move(*d)), field.required != 0});
    }
    std::sort(line.fields.begin(), line.fields.end(),
              [](const RecordField& x, const RecordField& y) { return *x.name < *y.name; });
    for (const ir::CatchAllClause& clause : node.clauses()) {
      std::vector<size_t> regions;
      if (clause.key.is(NodeKind::Union)) {
        for (const ir::Node& operand : clause.key.operands()) {
          if (!key_regions(operand, regions)) return std::nullopt;
        }
      } else if (!key_regions(clause.key, regions)) {
        return std::nullopt;
      }
      if (budget_.steps == 0) return std::nullopt;
      --budget_.steps;
      std::optional<Descriptor> value = run(clause.value, below, polarity, path);
      if (!value) return std::nullopt;
      DescriptorRef shared = share(std::move(*value));
      for (size_t r : regions) {
        if (line.undeclared[r] == nothing_ref()) {
          line.undeclared[r] = shared;
          continue;
        }
        std::optional<Descriptor> both = unite(*line.undeclared[r], *shared);
        if (!both) return std::nullopt;
        line.undeclared[r] = share(std::move(*both));
      }
    }
    return Descriptor::single(component::kDict, Line{std::move(line), trivial_class_part()});
  }

  static constexpr uint32_t kEveryComponent = (1u << kComponents) - 1;

  // Runs `translate_children` for a container of component `c`: whatever is
  // approximate among its items makes that one component approximate.
  template <class TranslateChildren>
  std::optional<Descriptor> nested(size_t c, TranslateChildren&& translate_children) {
    const uint32_t outer = approximate_;
    approximate_ = 0;
    std::optional<Descriptor> out = translate_children();
    const bool inner = approximate_ != 0;
    approximate_ = outer | (inner ? 1u << c : 0u);
    return out;
  }

  ir::Oracle& oracle_;
  const std::vector<ir::Definition>& definitions_;
  TranslationBudget budget_;
  uint32_t approximate_ = 0;
};

}  // namespace

Translation translate(const ir::Node& node, ir::Oracle& oracle,
                      const std::vector<ir::Definition>& definitions, Polarity polarity) {
  OperationBudgetScope operations;
  Translator translator(oracle, definitions);
  Translation out;
  out.descriptor = translator.run(node, TranslationBudget::kDepth, polarity, UnfoldPath{});
  out.approximate = translator.approximate();
  return out;
}

}  // namespace kestrune::descr
