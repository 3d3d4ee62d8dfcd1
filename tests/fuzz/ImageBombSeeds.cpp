// Writes the tiny files that claim huge pictures into the image fuzz targets' corpora (the whole
// decoder table's and each decoder's own):
//   image_bomb_seeds tests/fuzz/corpus
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ImageBombFiles.h"

using namespace ViRez::ImageFiles;

// Builds the bomb files in memory and writes each one twice, to its decoder's own folder and to
// image_load. Returns 2 for wrong arguments and 1 at the first file that cannot be written,
// leaving the earlier ones in place.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER (writes bomb files into its image_*/ folders)\n", argv[0]);
        return 2;
    }
    const struct {
        const char* decoder;
        const char* name;
        Bytes file;
    } files[] = {
        {"jpeg", "bomb_no_scan", JpegBomb(0)}, {"jpeg", "bomb_short_scan", JpegBomb(16)}, {"png", "bomb", PngBomb()},
        {"tiff", "bomb", TiffBomb()},          {"tiff", "bomb_fax", TiffFaxBomb()},        {"bmp", "bomb_rle8", BmpBomb()},
        {"tga", "bomb_rle", TgaBomb()},
    };
    for (const auto& f : files)
        for (const std::string& folder : {std::string("image_") + f.decoder, std::string("image_load")}) {
            const std::string path = std::string(argv[1]) + "/" + folder;
            std::filesystem::create_directories(path);
            // The decoder's name leads the file name because image_load collects them all: PNG and
            // TIFF both have a "bomb", which become png_bomb and tiff_bomb there.
            std::ofstream out(path + "/" + f.decoder + "_" + f.name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(f.file.data()), static_cast<std::streamsize>(f.file.size()));
            if (!out) {
                std::fprintf(stderr, "cannot write %s/%s_%s\n", path.c_str(), f.decoder, f.name);
                return 1;
            }
        }
    return 0;
}
