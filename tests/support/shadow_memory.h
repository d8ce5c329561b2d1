#pragma once

// KESTOVA_TEST_SHADOW_MEMORY is defined in builds under AddressSanitizer or
// ThreadSanitizer, which reserve terabytes of address space for their
// shadow memory: no address-space limit can be set under them, so the tests
// that need one are left out of those builds. The plain build runs them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTOVA_TEST_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTOVA_TEST_SHADOW_MEMORY 1
#endif
#endif
