/*
 * Defines the image type identifier constant declared in the header.
 */
#include "UTCoreTypes.h"

const char* const kUTTypeImage = "public.image";
