#include "support/refused_calls.h"

#include <seccomp.h>

#include <cerrno>

namespace kestova_test {

bool refuseFallocate()
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (filter == nullptr)
        return false;
    // libseccomp sets no_new_privs itself, so no privilege is needed.
    const bool loaded = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EOPNOTSUPP), SCMP_SYS(fallocate), 0) == 0 &&
                        seccomp_load(filter) == 0;
    seccomp_release(filter);
    return loaded;
}

}  // namespace kestova_test
