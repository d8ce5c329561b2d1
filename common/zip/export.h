#pragma once

// Symbols of the library are hidden unless marked with KESTOVA_API.
#if defined(_WIN32)
#define KESTOVA_API
#define KESTOVA_LOCAL
#else
#define KESTOVA_API __attribute__((visibility("default")))
// A private member of an exported class that stays inside the library.
#define KESTOVA_LOCAL __attribute__((visibility("hidden")))
#endif
