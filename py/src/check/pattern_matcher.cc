// Anchored compilation of pattern texts, with a cache of recent matchers, and
// the character names of the engine: `compile_full_match`,
// `install_character_names`.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "check/pattern_matcher.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <variant>

#include "binding/ref.h"
#include "errors.h"
#include "regex/character_names.h"
#include "regex/host_syntax.h"

namespace kestrune::py {
namespace {

// Recently compiled matchers by text, least recently used first out. Reading
// a schema compiles each pattern to check it and checking values needs the
// same matcher again; schemas often share patterns too. Matchers are
// immutable and thread-safe, so one may serve any number of validators. The
// cache is bounded by the memory its matchers hold and by their number.
class MatcherCache {
 public:
  MatcherRef find(std::string_view text) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = index_.find(text);
    if (it == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->matcher;
  }

  void add(std::string_view text, const MatcherRef& matcher) {
    if (matcher->memory_bytes() + text.size() > kCacheBytes / 4) return;
    std::lock_guard<std::mutex> hold(lock_);
    if (index_.count(text) != 0) return;
    entries_.push_front(Entry{std::string(text), matcher});
    index_.emplace(entries_.front().text, entries_.begin());
    // Matchers grow after they are added (the code-point tables are built
    // on first use), so their sizes are taken again here.
    size_t bytes = 0;
    for (const Entry& entry : entries_) bytes += entry.bytes();
    while (bytes > kCacheBytes || entries_.size() > kCacheEntries) {
      const Entry& last = entries_.back();
      bytes -= std::min(bytes, last.bytes());  // it may have grown meanwhile
      index_.erase(last.text);
      entries_.pop_back();
    }
  }

 private:
  static constexpr size_t kCacheBytes = 32 << 20;
  static constexpr size_t kCacheEntries = 512;

  struct Entry {
    std::string text;
    MatcherRef matcher;
    size_t bytes() const { return matcher->memory_bytes() + text.size(); }
  };
  std::mutex lock_;
  std::list<Entry> entries_;
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;  // keys view entries_
};

// `unicodedata.lookup(name)` when it gives one character. Compiling runs
// with the interpreter lock held, but the engine may be called from anywhere:
// take the lock (it is re-entrant) and leave any pending exception as it was.
bool lookup_character(std::string_view name, uint32_t* code_point) {
  const PyGILState_STATE gil = PyGILState_Ensure();
  PyObject* pending_type = nullptr;
  PyObject* pending_value = nullptr;
  PyObject* pending_traceback = nullptr;
  PyErr_Fetch(&pending_type, &pending_value, &pending_traceback);
  bool found = false;
  Ref module = Ref::steal(PyImport_ImportModule("unicodedata"));
  if (module) {
    Ref result = Ref::steal(PyObject_CallMethod(module.get(), "lookup", "s#", name.data(),
                                                static_cast<Py_ssize_t>(name.size())));
    if (result && PyUnicode_Check(result.get()) && PyUnicode_GET_LENGTH(result.get()) == 1) {
      *code_point = PyUnicode_READ_CHAR(result.get(), 0);
      found = true;
    }
  }
  PyErr_Clear();  // an unknown name (KeyError) or a failed call: not found
  PyErr_Restore(pending_type, pending_value, pending_traceback);
  PyGILState_Release(gil);
  return found;
}

MatcherCache& cache() {
  static MatcherCache* const instance = new MatcherCache;  // outlives every validator
  return *instance;
}

}  // namespace

bool full_match_str(const regex::Matcher& matcher, PyObject* str) {
#if PY_VERSION_HEX < 0x030C0000
  if (PyUnicode_READY(str) < 0) {
    PyErr_Clear();
    return false;
  }
#endif
  return matcher.full_match_units(PyUnicode_DATA(str), PyUnicode_GET_LENGTH(str), PyUnicode_KIND(str),
                                  PyUnicode_IS_ASCII(str), [str](std::string_view* text) { return utf8_of(str, text); });
}

void install_character_names() { regex::set_character_names(lookup_character); }

void install_host_syntax() {
  regex::HostSyntax syntax;
  syntax.end_of_text_z = Py_Version >= 0x030E0000;  // `re` reads `\z` from 3.14 on
  regex::set_host_syntax(syntax);
}

// The engine decides full matches by construction, so the stored text is
// compiled as it is. Wrapping it as "\A(?:" + text + ")\z" would let an
// unbalanced text such as "a)|(b" parse as two anchored halves; the engine
// refuses it instead, and its error positions count in the user's text.
CompiledPattern compile_full_match(std::string_view text) {
  if (MatcherRef cached = cache().find(text)) return {std::move(cached), {}};
  regex::CompileResult result = regex::compile_full_match(text);
  if (auto* error = std::get_if<regex::CompileError>(&result)) return {nullptr, error->message};
  MatcherRef matcher = std::get<regex::MatcherRef>(std::move(result));
  cache().add(text, matcher);
  return {std::move(matcher), {}};
}

}  // namespace kestrune::py
