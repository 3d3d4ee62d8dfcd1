// Movie decoding speed: a 640 x 480 Ogg Theora movie stepped frame by frame and converted to
// 32-bit pixels by the library's player (decode thread, stock, table conversion), against a plain
// libtheora decode loop with libswscale's YUV 4:2:0 to BGRA conversion; and a 640 x 480 FFV1 file
// played whole through the DirectShow graph without a clock into the library's renderer (YV12
// frames converted to 32 bits), against libavformat + libavcodec + libswscale doing the same; and
// a picture packed for the Direct3D 9 YUV surface against libswscale's packing.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#include <unistd.h>

#include <string>
#include <theora/theoradec.h>

#include "MovieFfmpegSupport.h"
#include "MovieTestSupport.h"
#include "PlatformWin32.h"
#include "movie/VqMovieFilterWin.h"
#include "movie/VqMovie.h"
#include "movie/VqMovieTheora.h"

using namespace ViRez;

namespace {

// Pairs of benchmarks over shared 640 x 480 inputs, each pair doing one job through the library
// and through the open-source peer. The Theora pair reads the in-memory movie made by Movie(), the
// packing pair reads a PlanarPicture, and the file pair plays the file made by GraphMovie(). The
// inputs are built on first use, and pictures go to buffers that DoNotOptimize keeps alive. Each
// pair counts the same items or bytes per iteration, so the reported rates can be compared
// directly.
constexpr int kWidth = 640, kHeight = 480, kFrames = 30;

// The movie is encoded once, on the first call, and the reference stays valid until the process
// ends. Both Theora benchmarks therefore decode identical bytes.
const movietest::Bytes& Movie()
{
    static const movietest::Bytes bytes = [] {
        movietest::TheoraSpec spec;
        spec.codedWidth = spec.picWidth = kWidth;
        spec.codedHeight = spec.picHeight = kHeight;
        spec.frames = kFrames;
        spec.keyEvery = 15;
        // One frame per page lets a reader that takes page after page get a single frame from
        // each.
        spec.framesPerPage = 1;
        // Moving diagonal bands with some texture: real work for the decoder.
        spec.pixel = [](int f, int x, int y) { return 16 + ((x + y + 6 * f) / 4 + (x * y >> 5)) % 220; };
        // The luma formula above stays within 16..235: for f = 29, x = 639, y = 479 it gives 16 +
        // (1292 / 4 + 9565) % 220 = 16 + 9888 % 220 = 224. The two chroma values are constant, so
        // the detail is all in the luma.
        spec.cb = 100;
        spec.cr = 160;
        return movietest::MakeTheora(spec);
    }();
    return bytes;
}

// One iteration is one frame: the decoder is moved on by one, the picture converted, and its
// pixels touched. The decoder stays open across iterations, so opening it is not in the measured
// time.
void BM_LibraryTheoraStepAndConvert(benchmark::State& state)
{
    Movie_Theora_InitYuvTables();
    const movietest::Bytes& bytes = Movie();
    // The stream id passed to the decoder is the address of this local, so it has to outlive the
    // decoder; Movie_Theora_Close runs before the function returns.
    movietest::MemoryFile file{bytes.data(), bytes.size(), 0};
    const FILE_ACCESS_OPS ops = movietest::MemoryOps();
    MOVIE_THEORA_DECODER* d = Movie_Theora_Open(&ops, reinterpret_cast<FILE_STREAM_ID>(&file), MOVIE_THEORA_STOCK_FRAMES, 1, 0);
    if (d == nullptr) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        Movie_Theora_AdvanceFrame(d, 1);
        // Any result but 1 marks the run as failed, so a speed is not reported for frames that
        // were not converted.
        if (Movie_Theora_ConvertFrame(d, 1, 0, 0) != 1) state.SkipWithError("no picture");
        benchmark::DoNotOptimize(Movie_Theora_GetImage(d)->Pixels);
    }
    state.SetItemsProcessed(state.iterations());
    Movie_Theora_Close(d);
}
// Wall time is reported because work on the decode thread would not show in the CPU time of the
// thread running the loop.
BENCHMARK(BM_LibraryTheoraStepAndConvert)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The peer: the same file through ogg + th_decode, one frame per iteration, restarting at the
// end, each picture converted by libswscale into a BGRA buffer.
void BM_LibtheoraSwscaleDecodeLoop(benchmark::State& state)
{
    const movietest::Bytes& bytes = Movie();
    std::vector<uint8_t> bgra(static_cast<size_t>(kWidth) * kHeight * 4);
    // Input and output have the same size, so the context only converts the pixel format. It is
    // built once, before the timed loop.
    SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_BGRA, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    ogg_sync_state sync;
    ogg_stream_state stream;
    ogg_page page;
    ogg_packet packet;
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;
    size_t fed = 0;
    bool streamReady = false;
    // Frees the decoder, setup and stream of the last pass, then starts afresh at byte 0. On the
    // first call the null pointers and the false flag skip the frees. The sync state, info and
    // comment are not cleared here, because on the first call they hold nothing yet; a caller
    // restarting after a pass has to clear them first.
    auto restart = [&] {
        if (decoder) th_decode_free(decoder);
        if (setup) th_setup_free(setup);
        if (streamReady) ogg_stream_clear(&stream);
        ogg_sync_init(&sync);
        th_info_init(&info);
        th_comment_init(&comment);
        setup = nullptr;
        decoder = nullptr;
        streamReady = false;
        fed = 0;
    };
    // Tries the cheapest source first: a packet already in the stream, then a page already in the
    // sync buffer, and only then more file bytes. It returns false once all bytes are fed and
    // neither a page nor a packet is left.
    auto nextPacket = [&]() -> bool {
        for (;;) {
            if (streamReady && ogg_stream_packetout(&stream, &packet) == 1) return true;
            if (ogg_sync_pageout(&sync, &page) == 1) {
                if (!streamReady) {
                    // The stream state needs the serial number of the movie's pages, which is
                    // known only when the first page has arrived.
                    ogg_stream_init(&stream, ogg_page_serialno(&page));
                    streamReady = true;
                }
                ogg_stream_pagein(&stream, &page);
                continue;
            }
            if (fed >= bytes.size()) return false;
            // The last chunk may be shorter: 10000 bytes would go in as 4096, 4096 and 1808.
            const size_t n = std::min<size_t>(4096, bytes.size() - fed);
            // ogg_sync_buffer lends space inside the sync state, and the bytes count only after
            // ogg_sync_wrote reports them.
            std::memcpy(ogg_sync_buffer(&sync, static_cast<long>(n)), bytes.data() + fed, n);
            ogg_sync_wrote(&sync, static_cast<long>(n));
            fed += n;
        }
    };
    restart();
    for (auto _ : state) {
        // Runs until one packet gives a new picture. The first iteration, and each one that wraps
        // round to the start, also pays for reading the headers.
        for (;;) {
            if (!nextPacket()) {
                th_info_clear(&info);
                th_comment_clear(&comment);
                ogg_sync_clear(&sync);
                restart();
                continue;
            }
            if (decoder == nullptr) {
                // A positive result means a header packet was taken. Zero means the headers are
                // complete and this packet is already the first video data, so it must fall
                // through to the decoder and not be dropped.
                if (th_decode_headerin(&info, &comment, &setup, &packet) > 0) continue;
                decoder = th_decode_alloc(&info, setup);
            }
            // A repeated frame returns TH_DUPFRAME rather than 0, so the loop goes on to the next
            // packet until there is a newly decoded picture.
            if (th_decode_packetin(decoder, &packet, nullptr) == 0) break;
        }
        th_ycbcr_buffer yuv;
        // The planes point into the decoder's own memory and hold this picture only until the next
        // packet goes in, hence the conversion right away.
        th_decode_ycbcr_out(decoder, yuv);
        const uint8_t* planes[3] = {yuv[0].data, yuv[1].data, yuv[2].data};
        const int strides[3] = {yuv[0].stride, yuv[1].stride, yuv[2].stride};
        uint8_t* out[1] = {bgra.data()};
        const int outStride[1] = {kWidth * 4};
        sws_scale(sws, planes, strides, 0, kHeight, out, outStride);
        benchmark::DoNotOptimize(bgra.data());
    }
    state.SetItemsProcessed(state.iterations());
    // The loop usually stops in the middle of the movie, so everything the current pass holds is
    // released here, including what restart() leaves to its caller.
    if (decoder) th_decode_free(decoder);
    if (setup) th_setup_free(setup);
    if (streamReady) ogg_stream_clear(&stream);
    th_info_clear(&info);
    th_comment_clear(&comment);
    ogg_sync_clear(&sync);
    sws_freeContext(sws);
}
BENCHMARK(BM_LibtheoraSwscaleDecodeLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A decoded 640 x 480 4:2:0 picture packed for the Direct3D 9 YUV surface (YUY2: pixel pairs
// sharing their chroma), by the library's packing against libswscale's YUV 4:2:0 to YUYV 4:2:2.
struct PlanarPicture {
    // The order of declaration matters: u and v take their size from y, 307200 / 4 = 76800 bytes
    // each. The frame points into these vectors, so a copied PlanarPicture would still refer to
    // the original's pixels.
    std::vector<uint8_t> y, u, v;
    MOVIE_THEORA_STOCK_FRAME frame{};
    PlanarPicture() : y(static_cast<size_t>(kWidth) * kHeight), u(y.size() / 4), v(y.size() / 4)
    {
        // Luma runs through 16..235: i = 31 gives 16 + 217 = 233, and i = 32 wraps to 16 + 4 = 20.
        for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(16 + i * 7 % 220);
        // U stays within 64..191 and V within 73..200, so the casts to a byte lose nothing.
        for (size_t i = 0; i < u.size(); ++i) u[i] = static_cast<uint8_t>(64 + i * 3 % 128), v[i] = static_cast<uint8_t>(200 - i % 128);
        // The sizes describe planes without row padding: 640 x 480 luma and 320 x 240 chroma.
        frame = {1, 0, y.data(), u.data(), v.data(), kWidth, kHeight, kWidth, kWidth / 2, kHeight / 2, kWidth / 2};
    }
};

void BM_LibraryPackYuy2(benchmark::State& state)
{
    PlanarPicture picture;
    // YUY2 takes two bytes a pixel, so a row is 1280 bytes and the picture 614400.
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 2);
    for (auto _ : state) {
        Movie_Theora_PackYuv(&picture.frame, MOVIE_FOURCC_YUY2, out.data(), kWidth * 2);
        benchmark::DoNotOptimize(out.data());
    }
    // Output bytes are counted, as in the libswscale benchmark, which writes a buffer of the same
    // size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_LibraryPackYuy2)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SwscalePackYuy2(benchmark::State& state)
{
    PlanarPicture picture;
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 2);
    // YUYV422 has the byte order of YUY2 (Y, U, Y, V), so both benchmarks produce the same layout.
    SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_YUYV422, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    const uint8_t* planes[3] = {picture.y.data(), picture.u.data(), picture.v.data()};
    const int strides[3] = {kWidth, kWidth / 2, kWidth / 2};
    uint8_t* target[1] = {out.data()};
    const int targetStride[1] = {kWidth * 2};
    for (auto _ : state) {
        sws_scale(sws, planes, strides, 0, kHeight, target, targetStride);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
    sws_freeContext(sws);
}
BENCHMARK(BM_SwscalePackYuy2)->Unit(benchmark::kMicrosecond)->UseRealTime();


// Sets the length of the generated file and is also the count each pass is checked against.
constexpr int kGraphFrames = 30;

// Writes the file on the first call and returns the same path afterwards. The process id in the
// name keeps runs at the same time from writing over each other's file.
const std::string& GraphMovie()
{
    static const std::string path = [] {
        const std::string file = "/tmp/vq-movie-bench-" + std::to_string(getpid()) + ".mkv";
        movietest::FfmpegSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.frames = kGraphFrames;
        spec.fps = 30;
        movietest::MakeFfmpegMovie(file, spec);
        return file;
    }();
    return path;
}

// The graph is built once; each iteration rewinds it, runs it to the end and stops it, so building
// it is not timed.
void BM_GraphPlaysFileWithoutClock(benchmark::State& state)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Both calls return the same static string, so the two iterators form a valid range. Widening
    // char by char is enough because the path is plain ASCII.
    std::u16string path(GraphMovie().begin(), GraphMovie().end());
    IGraphBuilder* graph = nullptr;
    CoCreateInstance(CLSID_FilterGraph, nullptr, 3, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
    HRESULT hr = S_OK;
    D_CMovieRender* renderer = StrmBaseFilter_NewMovieRender(nullptr, &hr);
    // The renderer joins the graph before RenderFile, which can then connect the video to it
    // instead of bringing in another renderer.
    graph->AddFilter(renderer, u"MovieRenderer");
    IMediaFilter* filter = nullptr;
    IMediaControl* control = nullptr;
    IMediaEvent* event = nullptr;
    IMediaSeeking* seeking = nullptr;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter));
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&event));
    graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    if (FAILED(graph->RenderFile(path.c_str(), nullptr))) state.SkipWithError("RenderFile failed");
    // Without a clock the samples are not held back until they are due; at 30 frames per second
    // the 30 frames would otherwise take about a second, whatever the decoding speed.
    filter->SetSyncSource(nullptr);
    for (auto _ : state) {
        // The renderer's count goes on from pass to pass, so each pass compares the difference.
        const long before = renderer->RenderedCount();
        LONGLONG zero = 0;
        seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        control->Run();
        long code = 0;
        // Waits at most ten seconds. The completion code is not looked at; a pass that ended early
        // shows up in the frame count below.
        event->WaitForCompletion(10000, &code);
        control->Stop();
        if (renderer->RenderedCount() - before != kGraphFrames) state.SkipWithError("frames missing");
    }
    state.SetItemsProcessed(state.iterations() * kGraphFrames);
    // Every interface is released before CoUninitialize, which must come last.
    seeking->Release();
    event->Release();
    control->Release();
    filter->Release();
    renderer->Release();
    graph->Release();
    CoUninitialize();
}
BENCHMARK(BM_GraphPlaysFileWithoutClock)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration opens, probes, decodes and closes the file, so that setup is part of the time.
void BM_LibavcodecSwscaleDecodeFile(benchmark::State& state)
{
    std::vector<uint8_t> bgra(static_cast<size_t>(kWidth) * kHeight * 4);
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        avformat_open_input(&format, GraphMovie().c_str(), nullptr, nullptr);
        avformat_find_stream_info(format, nullptr);
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
        avcodec_open2(context, codec, nullptr);
        SwsContext* sws = nullptr;
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        int frames = 0;
        // One packet may yield no frame or several, so this takes frames until the decoder has no
        // more to give.
        auto receive = [&] {
            while (avcodec_receive_frame(context, frame) == 0) {
                // The context is made at the first frame, when size and pixel format are known,
                // and reused while they stay the same.
                sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                           frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
                uint8_t* planes[1] = {bgra.data()};
                const int strides[1] = {kWidth * 4};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
                benchmark::DoNotOptimize(bgra.data());
                ++frames;
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(context, packet) == 0) receive();
            // Each packet read holds a reference, also those of other streams, and has to be
            // dropped before the next read.
            av_packet_unref(packet);
        }
        // A null packet tells the decoder that the input has ended, so that frames it still holds
        // come out in the last receive().
        avcodec_send_packet(context, nullptr);
        receive();
        if (frames != kGraphFrames) state.SkipWithError("frames missing");
        av_frame_free(&frame);
        av_packet_free(&packet);
        sws_freeContext(sws);
        avcodec_free_context(&context);
        avformat_close_input(&format);
    }
    state.SetItemsProcessed(state.iterations() * kGraphFrames);
}
BENCHMARK(BM_LibavcodecSwscaleDecodeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
