#pragma once

// Uniform type identifiers, as CoreServices names them.

// "public.image": any kind of still image.
extern const char* const kUTTypeImage;
