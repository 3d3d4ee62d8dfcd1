// A bitmap-only face for font tests: a BDF file written on demand.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

// A 8 x 16 bitmap-only face: 'A' is a full block, the space is empty.
inline const char kBitmapFont[] = R"(STARTFONT 2.1
FONT -vq-VqTestBitmap-medium-r-normal--16-160-75-75-c-80-iso10646-1
SIZE 16 75 75
FONTBOUNDINGBOX 8 16 0 -4
STARTPROPERTIES 3
FAMILY_NAME "VqTestBitmap"
FONT_ASCENT 12
FONT_DESCENT 4
ENDPROPERTIES
CHARS 2
STARTCHAR space
ENCODING 32
SWIDTH 500 0
DWIDTH 8 0
BBX 8 16 0 -4
BITMAP
00
00
00
00
00
00
00
00
00
00
00
00
00
00
00
00
ENDCHAR
STARTCHAR A
ENCODING 65
SWIDTH 500 0
DWIDTH 8 0
BBX 8 16 0 -4
BITMAP
FF
FF
FF
FF
FF
FF
FF
FF
FF
FF
FF
FF
FF
FF
FF
FF
ENDCHAR
ENDFONT
)";

// Writes the face to a file of its own in the temporary folder and returns its path.
inline std::string WriteBitmapFontFile()
{
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vqtest-bitmap-" + std::to_string(getpid()) + ".bdf")).string();
    std::ofstream(path) << kBitmapFont;
    return path;
}
