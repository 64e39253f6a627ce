// Record lines (see record_atoms.h).
#include "descr/record_atoms.h"

#include <algorithm>

#include "descr/component_algebra.h"
#include "descr/emptiness.h"
#include "descr/operation_budget.h"

namespace kestrune::descr {

using decide::Verdict;

namespace {

std::optional<DescriptorRef> meet_refs(const DescriptorRef& a, const DescriptorRef& b) {
  if (a == b || b == anything_ref()) return a;
  if (a == anything_ref()) return b;
  if (a == nothing_ref() || b == nothing_ref()) return nothing_ref();
  std::optional<Descriptor> both = intersect(*a, *b);
  if (!both) return std::nullopt;
  return share(std::move(*both));
}

DescriptorRef complement_ref(const DescriptorRef& a) {
  if (a == anything_ref()) return nothing_ref();
  if (a == nothing_ref()) return anything_ref();
  return share(complement(*a));
}

bool named(const std::vector<ir::Text>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const ir::Text& n) { return *n == name; });
}

// Every dict, declaring `names` (optional, any value), so that the keys the
// line leaves undeclared are the same as the original's.
RecordLine declaring(const std::vector<RecordField>& fields) {
  RecordLine line = full_record();
  for (const RecordField& f : fields) line.fields.push_back({f.name, anything_ref(), false});
  return line;
}

// Some key of `key_region`, none of `excluded`, with a value in `value` is
// possible in `line` without a declared field: through a fresh key.
Verdict fresh_key(const RecordLine& line, const SomeKey& some) {
  std::optional<DescriptorRef> value = meet_refs(line.undeclared[some.region], some.value);
  if (!value) return Verdict::Undecided;
  return descriptor_verdict(**value);
}

}  // namespace

std::optional<RecordLine> record_meet(const RecordLine& a, const RecordLine& b) {
  RecordLine out;
  for (size_t r = 0; r < kKeyRegions; ++r) {
    std::optional<DescriptorRef> u = meet_refs(a.undeclared[r], b.undeclared[r]);
    if (!u) return std::nullopt;
    out.undeclared[r] = std::move(*u);
  }
  size_t i = 0, j = 0;
  while (i < a.fields.size() || j < b.fields.size()) {
    int order = i == a.fields.size()   ? 1
                : j == b.fields.size() ? -1
                                       : a.fields[i].name->compare(*b.fields[j].name);
    std::optional<DescriptorRef> value;
    RecordField field;
    if (order == 0) {
      value = meet_refs(a.fields[i].value, b.fields[j].value);
      field = {a.fields[i].name, nullptr, a.fields[i].required || b.fields[j].required};
      ++i, ++j;
    } else if (order < 0) {
      value = meet_refs(a.fields[i].value, b.undeclared[region::kStr]);
      field = {a.fields[i].name, nullptr, a.fields[i].required};
      ++i;
    } else {
      value = meet_refs(b.fields[j].value, a.undeclared[region::kStr]);
      field = {b.fields[j].name, nullptr, b.fields[j].required};
      ++j;
    }
    if (!value) return std::nullopt;
    field.value = std::move(*value);
    out.fields.push_back(std::move(field));
  }
  out.some = a.some;
  out.some.insert(out.some.end(), b.some.begin(), b.some.end());
  return out;
}

std::vector<RecordLine> record_complement(const RecordLine& a) {
  std::vector<RecordLine> out;
  std::vector<ir::Text> names;
  for (const RecordField& f : a.fields) names.push_back(f.name);
  for (size_t i = 0; i < a.fields.size(); ++i) {
    const RecordField& f = a.fields[i];
    // The field present with a value outside its descriptor.
    if (f.value != anything_ref()) {
      RecordLine line = declaring(a.fields);
      line.fields[i] = {f.name, complement_ref(f.value), true};
      out.push_back(std::move(line));
    }
    // A required field absent.
    if (f.required) {
      RecordLine line = declaring(a.fields);
      line.fields[i] = {f.name, nothing_ref(), false};
      out.push_back(std::move(line));
    }
  }
  // An undeclared key the line does not admit.
  for (size_t r = 0; r < kKeyRegions; ++r) {
    if (a.undeclared[r] == anything_ref()) continue;
    RecordLine line = declaring(a.fields);
    line.some.push_back({r, complement_ref(a.undeclared[r]), names});
    out.push_back(std::move(line));
  }
  // No key of the region (none of the excluded names) with such a value.
  for (const SomeKey& some : a.some) {
    RecordLine line = declaring(a.fields);
    DescriptorRef outside = complement_ref(some.value);
    for (RecordField& f : line.fields) {
      if (some.region == region::kStr && !named(some.excluded, *f.name)) f.value = outside;
    }
    for (const ir::Text& name : some.excluded) {
      if (!named(names, *name)) line.fields.push_back({name, anything_ref(), false});
    }
    std::sort(line.fields.begin(), line.fields.end(),
              [](const RecordField& x, const RecordField& y) { return *x.name < *y.name; });
    line.undeclared[some.region] = outside;
    out.push_back(std::move(line));
  }
  return out;
}

Verdict record_verdict(const RecordLine& a) {
  Verdict out = Verdict::Refuted;
  for (const RecordField& f : a.fields) {
    if (!f.required) continue;
    Verdict v = descriptor_verdict(*f.value);
    if (v == Verdict::Proved) return v;
    if (v == Verdict::Undecided) out = v;
  }
  // Each required key needs a key of its own in a witness: a fresh key of
  // an unbounded region (infinitely many, distinct from every name and from
  // each other; the one None key serves one entry), or a declared field no
  // other entry took. An entry no key can serve empties the line.
  size_t per_region[kKeyRegions] = {};
  for (const SomeKey& some : a.some) ++per_region[some.region];
  std::vector<uint8_t> field_taken(a.fields.size(), 0);
  for (const SomeKey& some : a.some) {
    OperationBudget::take_if_any();
    Verdict fresh = fresh_key(a, some);
    bool plenty = some.region == region::kInt || some.region == region::kFloat ||
                  some.region == region::kStr || some.region == region::kBytes ||
                  (some.region == region::kNone && per_region[region::kNone] == 1);
    if (fresh == Verdict::Refuted && plenty) continue;
    bool served = false, maybe = fresh != Verdict::Proved;
    if (some.region == region::kStr) {
      for (size_t i = 0; i < a.fields.size() && !served; ++i) {
        const RecordField& f = a.fields[i];
        if (named(some.excluded, *f.name)) continue;
        std::optional<DescriptorRef> value = meet_refs(f.value, some.value);
        Verdict v = value ? descriptor_verdict(**value) : Verdict::Undecided;
        if (v == Verdict::Refuted && !field_taken[i]) {
          field_taken[i] = 1;
          served = true;
        } else if (v != Verdict::Proved) {
          maybe = true;
        }
      }
    }
    if (served) continue;
    if (!maybe) return Verdict::Proved;
    out = Verdict::Undecided;
  }
  return out;
}

}  // namespace kestrune::descr
