#pragma once

// Symbols of the library are hidden unless marked with KESTOVA_API.
#if defined(_WIN32)
#define KESTOVA_API
#else
#define KESTOVA_API __attribute__((visibility("default")))
#endif
