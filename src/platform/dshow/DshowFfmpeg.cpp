// FFmpeg loaded at run time for the decoder filter: the five libraries of the headers' major
// versions, each function looked up once.
#include "dshow/DshowFfmpeg.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace platform::dshow {

namespace {

// Builds the file name from the library's short name and the major version in the headers: with a
// major of 60, avcodec gives "libavcodec.so.60". AV_STRINGIFY expands its argument before quoting
// it; a plain # would quote the macro's name instead of its number.
#define VQ_FFMPEG_SONAME(library, major) "lib" #library ".so." AV_STRINGIFY(major)

struct Libraries {
    void* avutil = nullptr;
    void* swresample = nullptr;
    void* swscale = nullptr;
    void* avcodec = nullptr;
    void* avformat = nullptr;
};

FfmpegFunctions g_functions;
// Stays null until the whole table is filled, so LoadFfmpeg never answers a table with gaps.
const FfmpegFunctions* g_loaded = nullptr;

bool Load()
{
    // Kept for the life of the process: decoders of any graph may run until it ends.
    Libraries l;
    // avutil comes first because the other four depend on it. RTLD_NOW makes an unresolved symbol
    // fail here rather than in the middle of a movie, and RTLD_LOCAL keeps FFmpeg's symbols out of
    // the lookups of libraries loaded later.
    l.avutil = dlopen(VQ_FFMPEG_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
    l.swresample = dlopen(VQ_FFMPEG_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
    l.swscale = dlopen(VQ_FFMPEG_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
    l.avcodec = dlopen(VQ_FFMPEG_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
    l.avformat = dlopen(VQ_FFMPEG_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
    const char* missing = nullptr;
    if (l.avutil == nullptr) missing = VQ_FFMPEG_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR);
    else if (l.swresample == nullptr) missing = VQ_FFMPEG_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR);
    else if (l.swscale == nullptr) missing = VQ_FFMPEG_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR);
    else if (l.avcodec == nullptr) missing = VQ_FFMPEG_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR);
    else if (l.avformat == nullptr) missing = VQ_FFMPEG_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR);
    if (missing != nullptr) {
        std::fprintf(stderr, "DirectShow: FFmpeg's %s could not be loaded: movies and their sound cannot be played\n",
                     missing);
        return false;
    }
    bool ok = true;
// Fills one member from the library of its list line. Once ok is false it stays false, though the
// remaining lookups still run.
#define VQ_FFMPEG_LOOKUP(library, name)                                                                                \
    g_functions.name = l.library != nullptr ? reinterpret_cast<decltype(&::name)>(dlsym(l.library, #name)) : nullptr; \
    ok = ok && g_functions.name != nullptr;
    VQ_FFMPEG_FUNCTIONS(VQ_FFMPEG_LOOKUP)
#undef VQ_FFMPEG_LOOKUP
    if (!ok)
        std::fprintf(stderr,
                     "DirectShow: FFmpeg lacks a function this layer calls: movies and their sound cannot be played\n");
    return ok;
}

} // namespace

const FfmpegFunctions* LoadFfmpeg()
{
    // Threads that arrive together wait until the first has finished loading, then all read the
    // same outcome.
    static std::once_flag once;
    std::call_once(once, [] {
        if (!Load()) return;
        g_functions.av_log_set_level(AV_LOG_FATAL);
        g_loaded = &g_functions;
    });
    return g_loaded;
}

// Makes no check of its own: before a successful load the members may still be null.
const FfmpegFunctions& Ffmpeg() { return g_functions; }

} // namespace platform::dshow
