// ByteDfa membership: `ByteDfa::contains` runs the automaton over a string.
#include "regex/byte_dfa.h"

namespace kestrune::regex {

bool ByteDfa::contains(std::string_view bytes) const {
  uint32_t state = 0;
  for (char c : bytes) state = next(state, static_cast<uint8_t>(c));
  return accepts(state);
}

}  // namespace kestrune::regex
