// Record lines, the atoms of the dict component: `RecordLine` and
// `record_meet`, `record_complement`, `record_verdict`, `full_record`.
//
// A record line admits the dicts whose
//   - declared fields (by name, sorted) hold values of their descriptor when
//     present, and are present when required;
//   - undeclared keys (keys that are no declared name), by key region (the
//     hashable kinds None, bool, int, float, str, bytes, tuple, frozenset
//     and other), hold values of that region's descriptor (nothing: no such
//     key is admitted);
//   - for each entry of `some`, hold some key of its region that is none of
//     its `excluded` names, with a value of its descriptor.
// The last kind of requirement is what the complement of a line needs (a
// dict outside a closed record has some key the record does not admit), so
// lines are closed under meet and complement. Meets pair fields by name; a
// field one side does not declare meets the other side's str region.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "descr/verdict.h"
#include "descr/descriptor.h"

namespace kestrune::descr {

std::optional<RecordLine> record_meet(const RecordLine& a, const RecordLine& b);
// The complement within all dicts, as a union of lines.
std::vector<RecordLine> record_complement(const RecordLine& a);
// Proved: no dict is admitted; Refuted: some is.
decide::Verdict record_verdict(const RecordLine& a);

}  // namespace kestrune::descr
