// One reading of a document that answers and reports: `ReportingReader`.

#include "check/json_report.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "check/json_stream_cursor.h"
#include "json/skip.h"
#include "json/tree.h"

namespace kestrune::py {

using ir::Node;
using ir::NodeKind;
using json::Kind;

namespace {

// A list of any length whose elements all have the one schema: its report
// is that of its failing elements, in their order.
bool reported_by_elements(const Node& node, const StreamCursor::Value& value) {
  return node.is(NodeKind::Sequence) && !node.is_tuple() && node.prefix().empty() && node.tail() &&
         value.kind == Kind::Array;
}

// A record whose report is that of its failing members in field order, once
// every required one is present and no undeclared one is refused: no
// catch-all clause (an undeclared member is refused, and the object is then
// reported whole), or one that admits every member.
bool reported_by_members(const Node& node, const StreamCursor::Value& value) {
  if (!node.is(NodeKind::Record) || value.kind != Kind::Object) return false;
  const NodeKind admitted = admitted_key_kind(node.clauses());
  return node.clauses().empty() || admitted == NodeKind::Anything || admitted == NodeKind::Str;
}

// Adds `part`, the report of a value inside the one `whole` reports, at its
// end; both keep at most `max_errors` violations, counting the others.
void append_report(Report&& part, Report* whole) {
  whole->omitted += part.omitted;
  if (whole->violations.empty()) {
    whole->violations = std::move(part.violations);
  } else {
    for (Violation& v : part.violations) whole->violations.push_back(std::move(v));
  }
  if (whole->max_errors != 0 && whole->violations.size() > whole->max_errors) {
    whole->omitted += whole->violations.size() - whole->max_errors;
    whole->violations.resize(whole->max_errors);
  }
}

class ReportingReader {
 public:
  enum class Got : uint8_t { Passed, Failed, Stopped };

  ReportingReader(const ir::Schema& schema, const Precompute* precompute, std::string_view text,
                  const json::Options& options, bool fail_fast, size_t max_errors)
      : schema_(schema),
        precompute_(precompute),
        text_(text),
        options_(options),
        fail_fast_(fail_fast),
        max_errors_(max_errors),
        cursor_(text, options, state_) {
    state_.schema = &schema;
    state_.precompute = precompute;
    state_.stream = &cursor_;
  }

  int run(Report* report) {
    StreamCursor::Value root;
    Got got = Got::Stopped;
    if (cursor_.read(&root)) got = value(schema_.root, root, 0, 0, report, true);
    if (raised_) return -1;
    if (state_.fatal_type != nullptr) {
      // A document that is not valid JSON is refused before any error of
      // the walk is raised, as when it was parsed whole first.
      json::Skipper skipper(text_, options_);
      if (skipper.check_document().ok()) {
        state_.restore_fatal();
        return -1;
      }
      got = Got::Stopped;
    }
    if (got == Got::Failed && left_unread_) return 0;
    if (got == Got::Stopped || !cursor_.at_document_end()) {
      report->violations.clear();
      report->omitted = 0;
      return kReportWhole;
    }
    return got == Got::Passed ? 1 : 0;
  }

 private:
  // One step of the path to the value being read: a field's name, or an
  // element's index.
  struct Step {
    const ir::Text* name;
    uint64_t index;
  };

  // The steps to the value being read: held inline up to a depth most
  // documents stay within, so a reading allocates nothing for them.
  class Steps {
   public:
    void push(Step step) {
      if (size_ < kInline) {
        inline_[size_] = step;
      } else {
        deeper_.push_back(step);
      }
      ++size_;
    }
    void pop() {
      --size_;
      if (size_ >= kInline) deeper_.pop_back();
    }
    Step& back() { return size_ <= kInline ? inline_[size_ - 1] : deeper_.back(); }
    Path path() const {
      Path path;
      path.reserve(size_);
      for (size_t i = 0; i < size_; ++i) {
        const Step& step = i < kInline ? inline_[i] : deeper_[i - kInline];
        path.push_back(step.name != nullptr ? PathItem::of_text(*step.name)
                                            : PathItem::of_unsigned(step.index));
      }
      return path;
    }

   private:
    static constexpr size_t kInline = 16;
    Step inline_[kInline];
    std::vector<Step> deeper_;
    size_t size_ = 0;
  };

  // Checks `v`, read at `at` containers deep with `depth` checks open
  // around it, against `node`; a failure's violations go to `out`. `chain`:
  // every container around it is a list (the reading may stop at a failure
  // under fail_fast). Past the value unless stopped.
  Got value(const Node& node, StreamCursor::Value& v, size_t at, uint32_t depth, Report* out,
            bool chain) {
    if (depth + 2 < kMaxWalkDepth) {
      // A list is read in parts when its elements are records, or when it
      // is read from the root down; any other is checked whole where it
      // stands (and read again alone when it fails).
      if (reported_by_elements(node, v) && (chain || node.tail().get().is(NodeKind::Record))) {
        return list(node, v, depth, out, chain);
      }
      if (reported_by_members(node, v)) return record(node, v, at, depth, out);
    }
    return checked(node, v, at, depth, out);
  }

  // Checks `v` in place, and reports it alone when it fails.
  Got checked(const Node& node, StreamCursor::Value& v, size_t at, uint32_t depth, Report* out) {
    if (in_place(node, v, depth)) return Got::Passed;
    if (state_.stop) return Got::Stopped;
    return by_tree(node, v.start, at, depth, out);
  }

  bool in_place(const Node& node, StreamCursor::Value& v, uint32_t depth) {
    state_.depth = depth;
    Context membership = boolean_context(&state_);
    return check_boolean_read_once<StreamCursor>(node, v, membership);
  }

  Got list(const Node& node, StreamCursor::Value& v, uint32_t depth, Report* out, bool chain) {
    const Node& element = node.tail().get();
    // Elements that are neither lists nor records are checked in place.
    const bool in_parts = element.is(NodeKind::Sequence) || element.is(NodeKind::Record);
    const bool stop_at_failure = fail_fast_ && chain;
    bool failed = false;
    bool stopped = false;
    steps_.push({nullptr, 0});
    const bool complete = cursor_.elements(v, [&](StreamCursor::Value& item) {
      if (failed && fail_fast_) return cursor_.skip(item);  // only the first failure is reported
      // Once the report holds all it keeps, later failures are only
      // counted: an element is then checked in place and, failing, counted
      // by the walk of its tree, which makes no texts past the bound.
      const bool full = max_errors_ != 0 && out->violations.size() >= max_errors_;
      const Got got = in_parts && !full
                          ? value(element, item, cursor_.depth(), depth + 1, out, chain)
                          : checked(element, item, cursor_.depth(), depth + 1, out);
      ++steps_.back().index;
      if (got == Got::Stopped) {
        stopped = true;
        return false;
      }
      if (got == Got::Failed) {
        failed = true;
        return !stop_at_failure;
      }
      return true;
    });
    steps_.pop();
    if (stopped) return Got::Stopped;
    if (failed && stop_at_failure) {
      left_unread_ = true;
      return Got::Failed;
    }
    if (!complete) return Got::Stopped;
    return failed ? Got::Failed : Got::Passed;
  }

  Got record(const Node& node, StreamCursor::Value& v, size_t at, uint32_t depth, Report* out) {
    const ir::FieldList& fields = node.fields();
    const RecordKeys* keys = precompute_ != nullptr ? precompute_->record_keys(fields) : nullptr;
    const bool closed = node.clauses().empty();
    const uint64_t lengths = !closed && keys != nullptr ? keys->name_lengths : StreamCursor::kEveryLength;
    // The present fields, and the reports of those whose last member failed.
    constexpr size_t kInline = 32;
    bool inline_present[kInline] = {};
    std::vector<bool> heap_present;
    if (fields.size() > kInline) heap_present.assign(fields.size(), false);
    auto present = [&](size_t i) -> bool { return fields.size() > kInline ? heap_present[i] : inline_present[i]; };
    auto set_present = [&](size_t i) {
      if (fields.size() > kInline) {
        heap_present[i] = true;
      } else {
        inline_present[i] = true;
      }
    };
    std::vector<Failure> failures;
    // The first field whose members were not checked (fail_fast).
    size_t unchecked_from = SIZE_MAX;
    // The report of the member being read (a passing one adds nothing).
    Report part{fail_fast_, max_errors_, {}, 0};
    const size_t members_depth = cursor_.open_object(v);
    if (members_depth == 0) return Got::Stopped;
    for (bool first = true;; first = false) {
      StreamCursor::Value key;
      const int next = cursor_.next_member(first, &key, lengths);
      if (next < 0) return Got::Stopped;
      if (next == 0) break;
      const std::string_view text = cursor_.text_of(key);
      // A key with a lone surrogate loads as no field's name: the object is
      // reported whole, as its host dict.
      if (key.width == json::StringWidth::Surrogates) return by_tree(node, v.start, at, depth, out);
      const int position = field_position(fields, keys, text);
      if (position < 0) {
        if (closed) return by_tree(node, v.start, at, depth, out);
        if (!cursor_.skip_member_value()) return Got::Stopped;
        continue;
      }
      const size_t i = static_cast<size_t>(position);
      set_present(i);
      // A later member of the same key replaces the earlier one.
      for (auto it = failures.begin(); it != failures.end(); ++it) {
        if (it->field == i) {
          failures.erase(it);
          break;
        }
      }
      if (fail_fast_ && i > first_failed(failures)) {
        // Only the first failure in field order is reported: a field after
        // one that failed is passed by the grammar alone, unless that
        // failure is undone by a later member (then the object is reported
        // whole).
        unchecked_from = std::min(unchecked_from, i);
        if (!cursor_.skip_member_value()) return Got::Stopped;
        continue;
      }
      StreamCursor::Value member;
      if (!cursor_.read(&member)) return Got::Stopped;
      const Node& field = fields[i].node;
      if (field.is(NodeKind::Record) || field.is(NodeKind::Sequence)) {
        steps_.push({&fields[i].name, 0});
        const Got got = value(field, member, members_depth, depth + 1, &part, false);
        steps_.pop();
        if (got == Got::Stopped) return Got::Stopped;
        if (got == Got::Failed) {
          failures.push_back({i, std::move(part), kReported});
          part = Report{fail_fast_, max_errors_, {}, 0};
        }
      } else if (!in_place(field, member, depth + 1)) {
        if (state_.stop) return Got::Stopped;
        // Reported at the object's end, if it is still the last member of
        // its key and its report is asked for.
        failures.push_back({i, Report{}, member.start});
      }
    }
    const size_t end = cursor_.position();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].required && !present(i)) return by_tree(node, v.start, at, depth, out);
    }
    if (unchecked_from != SIZE_MAX && first_failed(failures) >= unchecked_from) {
      return by_tree(node, v.start, at, depth, out);
    }
    if (failures.empty()) return Got::Passed;
    std::sort(failures.begin(), failures.end(),
              [](const Failure& a, const Failure& b) { return a.field < b.field; });
    for (Failure& failure : failures) {
      if (failure.start == kReported) {
        append_report(std::move(failure.report), out);
      } else {
        steps_.push({&fields[failure.field].name, 0});
        const Got got = by_tree(fields[failure.field].node, failure.start, members_depth, depth + 1, out);
        steps_.pop();
        if (got == Got::Stopped) return Got::Stopped;
      }
      if (fail_fast_) break;
    }
    cursor_.seek(end, at);
    return Got::Failed;
  }

  // A failing member of a record: its report, made as it was read, or the
  // start of its value, to be reported alone once the object has ended.
  static constexpr size_t kReported = SIZE_MAX;
  struct Failure {
    size_t field;
    Report report;
    size_t start;
  };

  // The position of the first field in `failures`, or SIZE_MAX.
  static size_t first_failed(const std::vector<Failure>& failures) {
    size_t first = SIZE_MAX;
    for (const Failure& failure : failures) first = std::min(first, failure.field);
    return first;
  }

  // Reports the value starting at `start`, `at` containers deep, parsed
  // alone; the reading goes on past it. Stopped when it is not valid JSON,
  // or is found a member after all.
  Got by_tree(const Node& node, size_t start, size_t at, uint32_t depth, Report* out) {
    json::Document part;
    size_t end = 0;
    if (!json::Document::parse_value(text_, start, at, options_, &part, &end).ok()) return Got::Stopped;
    const int result =
        collect_document_violations(schema_, precompute_, node, part, steps_.path(), depth, out);
    if (result < 0) raised_ = true;
    if (result != 0) return Got::Stopped;
    cursor_.seek(end, at);
    return Got::Failed;
  }

  const ir::Schema& schema_;
  const Precompute* precompute_;
  std::string_view text_;
  const json::Options& options_;
  const bool fail_fast_;
  const size_t max_errors_;
  WalkState state_;
  StreamCursor cursor_;
  Steps steps_;
  bool raised_ = false;       // a reporting walk raised a fatal exception
  bool left_unread_ = false;  // the reading stopped at a failure
};

}  // namespace

int check_and_report_document(const ir::Schema& schema, const Precompute* precompute,
                              std::string_view text, const json::Options& options, Report* report) {
  ReportingReader reader(schema, precompute, text, options, report->fail_fast, report->max_errors);
  return reader.run(report);
}

}  // namespace kestrune::py
