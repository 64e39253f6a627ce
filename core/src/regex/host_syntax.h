// Pattern syntax that differs between versions of Python's `re`:
// `set_host_syntax` and `host_syntax`.
//
// The engine reads the syntax of the newest `re` by default. A host embedding
// it on an older interpreter installs that interpreter's syntax once at
// start-up, so that a pattern its own `re` refuses is refused here too, with
// the same error text. Read from any thread.
#pragma once

namespace kestrune::regex {

struct HostSyntax {
  // `\z`, the end of the text (as `\Z`): `re` syntax from Python 3.14 on,
  // a bad escape before.
  bool end_of_text_z = true;
};

void set_host_syntax(HostSyntax syntax);
HostSyntax host_syntax();

}  // namespace kestrune::regex
