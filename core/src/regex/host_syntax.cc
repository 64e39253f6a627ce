// The installed host syntax: `set_host_syntax`, `host_syntax`.
#include "regex/host_syntax.h"

#include <atomic>

namespace kestrune::regex {
namespace {

std::atomic<bool> end_of_text_z{true};

}  // namespace

void set_host_syntax(HostSyntax syntax) {
  end_of_text_z.store(syntax.end_of_text_z, std::memory_order_release);
}

HostSyntax host_syntax() { return HostSyntax{end_of_text_z.load(std::memory_order_acquire)}; }

}  // namespace kestrune::regex
