#ifndef KESTOVA_ZIP_VERSION_H
#define KESTOVA_ZIP_VERSION_H

/* The library's version, readable from the binary: the text carries the
 * "@(#)" marker that what(1) looks for. Plain C names. */

#include <zip/export.h>

#ifdef __cplusplus
extern "C" {
#endif

/* "@(#)PROGRAM:Kestova  PROJECT:kestova-<major.minor.patch>\n" and a zero. */
KESTOVA_API extern const unsigned char KestovaVersionString[];
/* major.minor, for example 19.3. */
KESTOVA_API extern const double KestovaVersionNumber;

#ifdef __cplusplus
}
#endif

#endif /* KESTOVA_ZIP_VERSION_H */
