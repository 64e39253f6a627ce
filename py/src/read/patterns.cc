// Preparing pattern texts: `prepare_pattern`, `find_class_set_operator`.

#include "read/patterns.h"

#include <climits>
#include <vector>

#include "binding/ref.h"
#include "check/pattern_matcher.h"
#include "errors.h"

namespace kestrune::py {
namespace {

// The longest pattern text read, in UTF-8 bytes: as many as the engine's
// program may have instructions. Reading a text costs hundreds of bytes of
// syntax tree per character before the program limit is met (5 MB of
// pattern took 2.3 GB and 6 s to refuse), so the length is checked first. A
// text of literals this long could never fit the program anyway; only texts
// padded with syntax that compiles to nothing (verbose-mode space and
// comments, empty groups) are refused here that the program could hold.
constexpr size_t kMaxPatternBytes = regex::kMaxProgramInsts;

// `re` flag values.
constexpr long kIgnoreCase = 2;
constexpr long kLocale = 4;
constexpr long kMultiline = 8;
constexpr long kDotAll = 16;
constexpr long kVerbose = 64;
constexpr long kDebug = 128;
constexpr long kAscii = 256;

struct RefusedFlag {
  long bit;
  const char* text;
};

constexpr RefusedFlag kRefusedFlags[] = {
    {kAscii,
     "re.ASCII cannot be carried into this pattern: write the ASCII spellings ([0-9], "
     "[A-Za-z0-9_]) instead"},
    {kLocale, "re.LOCALE cannot be carried into this pattern: a pattern here does not depend on a "
              "locale"},
    {kDebug, "re.DEBUG cannot be carried into this pattern: it asks the other engine to report on "
             "itself"},
};

struct InlineLetter {
  long bit;
  char letter;
};

constexpr InlineLetter kInlineLetters[] = {
    {kIgnoreCase, 'i'}, {kMultiline, 'm'}, {kDotAll, 's'}, {kVerbose, 'x'}};

// The flags word: an int that fits a signed 32-bit integer, else no flags.
long flags_value(PyObject* flags) {
  if (flags == nullptr || !PyLong_Check(flags)) return 0;
  int overflow = 0;
  long long value = PyLong_AsLongLongAndOverflow(flags, &overflow);
  if (value == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return 0;
  }
  if (overflow != 0 || value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<long>(value);
}

// The code points of a UTF-8 text (the scan only looks for ASCII, so a
// continuation byte never matters except for counting positions).
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    out.push_back(length == 1 ? lead : 0x80);  // non-ASCII: a stand-in, never special
    i += length;
  }
  return out;
}

const char* pair_operator_name(char32_t c) {
  switch (c) {
    case '&': return "set intersection";
    case '-': return "set difference";
    case '~': return "set symmetric difference";
    default: return nullptr;
  }
}

}  // namespace

ClassSetOperator find_class_set_operator(std::string_view text) {
  const std::vector<char32_t> cp = code_points(text);
  const size_t n = cp.size();
  size_t i = 0;
  while (i < n) {
    if (cp[i] == '\\') {
      i += 2;
      continue;
    }
    if (cp[i] != '[') {
      ++i;
      continue;
    }
    // A class: `^` and then `]` right after the opening are members.
    ++i;
    if (i < n && cp[i] == '^') ++i;
    const size_t first_member = i;
    if (i < n && cp[i] == ']') ++i;
    while (i < n) {
      const char32_t c = cp[i];
      if (c == '\\') {
        i += 2;
        continue;
      }
      if (c == ']') {
        ++i;
        break;
      }
      if (c == '[') {
        if (i + 1 < n && cp[i + 1] == ':') {
          // A class name such as [:alpha:], skipped as one member.
          size_t j = i + 2;
          while (j + 1 < n && !(cp[j] == ':' && cp[j + 1] == ']')) ++j;
          i = j + 2;
          continue;
        }
        return {"nested set", i};
      }
      if (const char* name = pair_operator_name(c)) {
        if (i + 1 < n && cp[i + 1] == c && i != first_member) return {name, i};
      }
      ++i;
    }
  }
  return {};
}

std::optional<std::string> prepare_pattern(PyObject* pattern, PyObject* flags) {
  const long value = flags_value(flags);
  for (const RefusedFlag& refused : kRefusedFlags) {
    if (value & refused.bit) {
      PyErr_SetString(PyExc_NotImplementedError, refused.text);
      return std::nullopt;
    }
  }
  std::string letters;
  for (const InlineLetter& inline_letter : kInlineLetters) {
    if (value & inline_letter.bit) letters += inline_letter.letter;
  }

  std::string prepared;
  if (!letters.empty()) prepared = "(?" + letters + ")";
  std::string_view text;
  if (!utf8_of(pattern, &text)) {
    // A lone surrogate: no text a value can hold contains one.
    Ref escaped = Ref::steal(PyUnicode_AsEncodedString(pattern, "utf-8", "backslashreplace"));
    std::string shown = prepared;
    if (escaped) {
      shown.append(PyBytes_AS_STRING(escaped.get()), PyBytes_GET_SIZE(escaped.get()));
    } else {
      PyErr_Clear();
    }
    std::string message = "invalid regular expression " + quoted_pattern(shown) +
                          ": the pattern holds a lone surrogate, which valid Unicode text cannot "
                          "contain";
    PyErr_SetString(PyExc_ValueError, message.c_str());
    return std::nullopt;
  }
  prepared.append(text);

  if (prepared.size() > kMaxPatternBytes) {
    std::string message = "invalid regular expression " + quoted_pattern(prepared) +
                          ": pattern is too long: " + std::to_string(prepared.size()) +
                          " bytes of UTF-8, past the limit of " +
                          std::to_string(kMaxPatternBytes) + " bytes";
    PyErr_SetString(PyExc_ValueError, message.c_str());
    return std::nullopt;
  }

  const ClassSetOperator found = find_class_set_operator(prepared);
  if (found.name != nullptr) {
    std::string message = std::string("possible ") + found.name + " at position " +
                          std::to_string(found.position) + " in " + quoted_pattern(prepared) +
                          ": this is a class-set operator here and a literal character to `re`, "
                          "so the two read the pattern as different sets. Escape the characters "
                          "to mean them literally, or write the classes out.";
    PyErr_SetString(PyExc_ValueError, message.c_str());
    return std::nullopt;
  }

  CompiledPattern compiled = compile_full_match(prepared);
  if (!compiled.matcher) {
    std::string message =
        "invalid regular expression " + quoted_pattern(prepared) + ": " + compiled.error;
    PyErr_SetString(PyExc_ValueError, message.c_str());
    return std::nullopt;
  }
  return prepared;
}

}  // namespace kestrune::py
