// The C-runtime functions of the platform that glibc lacks. Narrow paths are code page 932.
#pragma once

#include <cstdio>

typedef int errno_t;

// Opens a file as fopen does, with a code page 932 path resolved like the platform's other
// paths (drive Z:, both separators, case-insensitive fallback). Returns 0 and the stream, or
// an errno value and a null stream.
errno_t fopen_s(FILE** stream, const char* path, const char* mode);
// The same with a UTF-16 path and mode.
errno_t _wfopen_s(FILE** stream, const char16_t* path, const char16_t* mode);
