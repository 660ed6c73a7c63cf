// Compiled into the subproject's program: drav::kernel gives its users
// <drav/threshold_clip.h> and none of the kernel's internal headers, whose
// generic names (exact_sum.h, search_rule.h, ...) could shadow a user's own.

#include <drav/threshold_clip.h>

#if defined(__has_include)
#if __has_include("exact_sum.h") || __has_include("threshold_clip.h") || \
                                                  __has_include("strict_fp.h")
#error "drav::kernel puts the kernel's internal headers on its users' include path"
#endif
#endif
