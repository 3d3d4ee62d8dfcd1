// Fuzz target for the Theora player: the first byte steers the requests, the rest is the file,
// read from memory. The player opens it (header and index scans, decode thread), then seeks,
// steps across the loop's end and converts the wanted pictures; every request must come back.
// A frame of more than kMaxFuzzPixels is lawful (the player opens any size, as the unit tests
// show) but is left out here, found by the player's own header scan: its planes would spend the
// fuzzer's memory and time on copying rather than on the paths that read the file.
#include <cstdint>
#include <cstring>

#include "file/VqFile.h"
#include "movie/VqMovie.h"
#include "movie/VqMovieTheora.h"

using namespace ViRez;

namespace {

struct MemoryFile {
    const uint8_t* data;
    size_t size;
    size_t position;
};

MemoryFile* File(FILE_STREAM_ID id) { return reinterpret_cast<MemoryFile*>(id); }

constexpr uint64_t kMaxFuzzPixels = uint64_t{1} << 22;

FILE_ACCESS_OPS MemoryOps()
{
    FILE_ACCESS_OPS ops{};
    ops.Close = [](FILE_STREAM_ID) { return 0; };
    ops.Tell = [](FILE_STREAM_ID id) { return static_cast<int64_t>(File(id)->position); };
    ops.Seek = [](FILE_STREAM_ID id, int64_t offset, int origin) {
        MemoryFile* f = File(id);
        const int64_t base = origin == SEEK_SET   ? 0
                             : origin == SEEK_CUR ? static_cast<int64_t>(f->position)
                                                  : static_cast<int64_t>(f->size);
        if (base + offset < 0) return -1;
        f->position = static_cast<size_t>(base + offset);
        return 0;
    };
    ops.Read = [](void* buffer, size_t itemSize, size_t count, FILE_STREAM_ID id) -> size_t {
        MemoryFile* f = File(id);
        if (itemSize == 0 || f->position >= f->size) return 0;
        size_t items = (f->size - f->position) / itemSize;
        if (items > count) items = count;
        std::memcpy(buffer, f->data + f->position, items * itemSize);
        f->position += items * itemSize;
        return items;
    };
    ops.Eof = [](FILE_STREAM_ID id) { return File(id)->position >= File(id)->size ? 1 : 0; };
    return ops;
}

// Whether the file's Theora frame (when its headers read) is within kMaxFuzzPixels; the file is
// left at its start.
bool FrameWithinBounds(const FILE_ACCESS_OPS& ops, MemoryFile* file)
{
    MOVIE_THEORA_DECODER* d = new MOVIE_THEORA_DECODER();
    ogg_sync_init(&d->sync);
    theora_info_init(&d->info);
    theora_comment_init(&d->comment);
    d->fileOps = ops;
    d->stream = reinterpret_cast<FILE_STREAM_ID>(file);
    const bool read = Movie_Theora_ReadHeaders(d) == 1;
    const bool within = !read || static_cast<uint64_t>(d->info.width) * d->info.height <= kMaxFuzzPixels;
    if (d->streamReady) ogg_stream_clear(&d->videoStream);
    theora_comment_clear(&d->comment);
    theora_info_clear(&d->info);
    ogg_sync_clear(&d->sync);
    delete d;
    file->position = 0;
    return within;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool tables = (Movie_Theora_InitYuvTables(), true);
    (void)tables;
    if (size < 1) return 0;
    const uint8_t control = data[0];
    MemoryFile file{data + 1, size - 1, 0};
    const FILE_ACCESS_OPS ops = MemoryOps();
    if (!FrameWithinBounds(ops, &file)) return 0;
    MOVIE_THEORA_DECODER* d = Movie_Theora_Open(&ops, reinterpret_cast<FILE_STREAM_ID>(&file), 1 + control % 10, 1, 0);
    if (d == nullptr) return 0;
    MOVIE_THEORA_INFO info;
    Movie_Theora_GetInfo(d, &info);
    Movie_Theora_ConvertFrame(d, 1, 1, 0);
    Movie_Theora_SeekFrame(d, (control >> 4) - 2);
    Movie_Theora_ConvertFrame(d, 1, 0, 0);
    for (int i = 0; i < 4; ++i) {
        Movie_Theora_AdvanceFrame(d, 1 + (control >> (2 * i) & 3) * (info.frameCount / 2 + 1));
        Movie_Theora_ConvertFrame(d, 1, 0, 0);
    }
    Movie_Theora_Close(d);
    return 0;
}
