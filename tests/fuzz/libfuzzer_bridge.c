/* Routes the __sanitizer_cov_* entry points to atheris's libFuzzer.
 *
 * gcc's AddressSanitizer runtime, which the sanitized extension needs
 * preloaded, defines these entry points as no-ops, and a preloaded library
 * wins every symbol lookup, so atheris's coverage counters and comparison
 * hooks would reach those no-ops instead of libFuzzer. This library is
 * preloaded ahead of the runtime (scripts/fuzz) and forwards each call to the
 * definition in atheris's libFuzzer module, named by KESTRUNE_FUZZ_LIBFUZZER,
 * once atheris has loaded it; before that a call does nothing. The forwards
 * are tail calls, so libFuzzer still sees its caller's return address. Every
 * entry point takes at most two integer or pointer arguments, passed in
 * registers, so one forwarding shape serves them all.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>

typedef void (*entry)(uintptr_t, uintptr_t);

static entry resolve(const char* name) {
  const char* path = getenv("KESTRUNE_FUZZ_LIBFUZZER");
  if (path == NULL) return NULL;
  void* module = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (module == NULL) return NULL;
  return (entry)dlsym(module, name);
}

#define FORWARD(name)                                   \
  void name(uintptr_t a, uintptr_t b) {                 \
    static entry target;                                \
    if (target == NULL) target = resolve(#name);        \
    if (target != NULL) target(a, b);                   \
  }

FORWARD(__sanitizer_cov_8bit_counters_init)
FORWARD(__sanitizer_cov_pcs_init)
FORWARD(__sanitizer_cov_trace_cmp1)
FORWARD(__sanitizer_cov_trace_cmp2)
FORWARD(__sanitizer_cov_trace_cmp4)
FORWARD(__sanitizer_cov_trace_cmp8)
FORWARD(__sanitizer_cov_trace_const_cmp1)
FORWARD(__sanitizer_cov_trace_const_cmp2)
FORWARD(__sanitizer_cov_trace_const_cmp4)
FORWARD(__sanitizer_cov_trace_const_cmp8)
FORWARD(__sanitizer_cov_trace_div4)
FORWARD(__sanitizer_cov_trace_div8)
FORWARD(__sanitizer_cov_trace_gep)
FORWARD(__sanitizer_cov_trace_pc_indir)
FORWARD(__sanitizer_cov_trace_switch)
