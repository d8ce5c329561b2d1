#include <zip/zip.h>
