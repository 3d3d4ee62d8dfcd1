// Writing archives: builds a whole archive image from a tree of entries, with the format code of
// VqArchive_Format.h. Used by the vqpack tool and by tests.
#pragma once

#include <cstdint>

namespace ViRez {

struct ARCHIVE_PACK_ENTRY {
    const void* Name;  // in the archive's name code, terminated; unused for the root
    int IsDirectory;
    uint64_t Created;  // FILETIME values
    uint64_t Accessed;
    uint64_t Written;
    const void* Data;  // members
    uint64_t Size;
    int FirstChild;  // directories: index of the first child; the children follow one another
    int ChildCount;
};

struct ARCHIVE_PACK_OPTIONS {
    int Version;            // 1 to 6
    int Compress;           // 1: LZ-compress members where that makes them smaller (version 2 and up)
    int TextCode;           // versions 4 to 6: the code recorded (0: 932); names are in that code
    const char* KeyString;  // code page 1252, or null
    int SecondKey;          // 1: scramble with the second built-in key instead
};

// entries[0] is the root directory. Writes a block of VQ_ALLOC (free it with VQ_FREE) and its
// size. 0, or -1 for a malformed tree (an entry in two directories, a name that is empty, holds a
// separator or appears twice in one directory, nesting deeper than the reader accepts), an
// archive too large for the version, or a failed allocation.
int Archive_PackImage(const ARCHIVE_PACK_ENTRY* entries, int count, const ARCHIVE_PACK_OPTIONS* options,
                      uint8_t** image, uint64_t* size);

// A flat list of files: each path is relative, its components separated by backslashes or
// slashes, in the archive's name code; the directories on the paths are made as needed, and an
// entry with IsDirectory 1 makes a directory (which may stay empty). Every directory lists its
// entries in the order of their upper-cased names.
struct ARCHIVE_PACK_FILE {
    const void* Path;
    int IsDirectory;
    uint64_t Created;
    uint64_t Accessed;
    uint64_t Written;
    const void* Data;
    uint64_t Size;
};

int Archive_PackFiles(const ARCHIVE_PACK_FILE* files, int count, const ARCHIVE_PACK_OPTIONS* options, uint8_t** image,
                      uint64_t* size);

}  // namespace ViRez
