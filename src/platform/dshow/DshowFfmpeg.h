// FFmpeg for the decoder filter, loaded at run time: the libraries (and the many they bring) are
// mapped when the first graph connects a decoder, not when a program that may never play a movie
// starts, as Windows loads a codec when a graph first needs it.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace platform::dshow {

// The functions the decoder calls, each with the library that holds it.
#define VQ_FFMPEG_FUNCTIONS(X)                                                                                        \
    X(avutil, av_channel_layout_compare)                                                                              \
    X(avutil, av_channel_layout_copy)                                                                                 \
    X(avutil, av_channel_layout_default)                                                                              \
    X(avutil, av_channel_layout_uninit)                                                                               \
    X(avutil, av_frame_alloc)                                                                                         \
    X(avutil, av_frame_free)                                                                                          \
    X(avutil, av_frame_unref)                                                                                         \
    X(avutil, av_free)                                                                                                \
    X(avutil, av_freep)                                                                                               \
    X(avutil, av_image_copy_plane)                                                                                    \
    X(avutil, av_log_set_level)                                                                                       \
    X(avutil, av_malloc)                                                                                              \
    X(avutil, av_rescale_q)                                                                                           \
    X(avutil, av_sample_fmt_is_planar)                                                                                \
    X(swresample, swr_alloc_set_opts2)                                                                                \
    X(swresample, swr_convert)                                                                                        \
    X(swresample, swr_free)                                                                                           \
    X(swresample, swr_get_out_samples)                                                                                \
    X(swresample, swr_init)                                                                                           \
    X(swscale, sws_freeContext)                                                                                       \
    X(swscale, sws_getCachedContext)                                                                                  \
    X(swscale, sws_scale)                                                                                             \
    X(avcodec, av_packet_alloc)                                                                                       \
    X(avcodec, av_packet_free)                                                                                        \
    X(avcodec, av_packet_unref)                                                                                       \
    X(avcodec, avcodec_alloc_context3)                                                                                \
    X(avcodec, avcodec_find_decoder)                                                                                  \
    X(avcodec, avcodec_flush_buffers)                                                                                 \
    X(avcodec, avcodec_free_context)                                                                                  \
    X(avcodec, avcodec_open2)                                                                                         \
    X(avcodec, avcodec_parameters_to_context)                                                                         \
    X(avcodec, avcodec_receive_frame)                                                                                 \
    X(avcodec, avcodec_send_packet)                                                                                   \
    X(avformat, av_find_best_stream)                                                                                  \
    X(avformat, av_guess_frame_rate)                                                                                  \
    X(avformat, av_read_frame)                                                                                        \
    X(avformat, av_seek_frame)                                                                                        \
    X(avformat, avformat_alloc_context)                                                                               \
    X(avformat, avformat_close_input)                                                                                 \
    X(avformat, avformat_find_stream_info)                                                                            \
    X(avformat, avformat_open_input)                                                                                  \
    X(avformat, avformat_seek_file)                                                                                   \
    X(avformat, avio_alloc_context)                                                                                   \
    X(avformat, avio_context_free)

// One pointer for each line of VQ_FFMPEG_FUNCTIONS, under the function's own name, so that a call
// through Ffmpeg() reads like the plain library call. Load fills the members from the same list,
// so a new function takes one new X line and cannot end up as a member without a lookup. The
// library in that line is also the name of a field of Libraries in DshowFfmpeg.cpp: a function
// from a sixth library needs a new field there, its dlopen and its check for a missing file as
// well.
struct FfmpegFunctions {
// Takes the pointer's type from FFmpeg's own declaration, so a changed signature in the headers
// shows up where the calls are compiled. decltype does not evaluate its operand, so naming the
// function here does not make the program link to the library. The leading :: picks the global
// function and not the member of the same name being declared. For example, X(avutil, av_malloc)
// becomes a member av_malloc of type void* (*)(size_t), set to null. The library argument has no
// use here but must be accepted, because each line of the list passes two.
#define VQ_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
    // Turns each line of the list into a member. The order of the lines decides the layout of the
    // struct and nothing else, since both uses of the list go by name. The helper macro is
    // undefined right after, but VQ_FFMPEG_FUNCTIONS itself must stay defined, because
    // DshowFfmpeg.cpp expands it a second time for the lookups.
    VQ_FFMPEG_FUNCTIONS(VQ_FFMPEG_POINTER)
#undef VQ_FFMPEG_POINTER
};

// The functions, the libraries loaded on the first call (their log quietened: damaged input is
// reported by results, not on the console); null when a library or a function is missing, and
// then on every later call.
const FfmpegFunctions* LoadFfmpeg();

// The loaded functions; only after LoadFfmpeg answered them.
const FfmpegFunctions& Ffmpeg();

} // namespace platform::dshow
