#pragma once

// Symbols of the utility library are hidden unless marked with LUMBREL_API.
#if defined(_WIN32)
#define LUMBREL_API
#else
#define LUMBREL_API __attribute__((visibility("default")))
#endif
