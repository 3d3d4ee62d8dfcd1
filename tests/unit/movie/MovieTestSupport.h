// Test movies made on the spot: Ogg Theora through libtheora's encoder (one flat luma per frame,
// pages flushed every few frames, an optional Vorbis stream whose first page comes first), and a
// FILE_ACCESS_OPS table over bytes in memory.
#pragma once

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "file/VqFile.h"

namespace movietest {

using Bytes = std::vector<uint8_t>;

// Builds Ogg movies in memory with libtheora and libvorbis, and offers bytes to the file layer as
// a stream. MakeTheora turns a TheoraSpec into packets, gathers them into pages and appends these
// to one byte vector, which WriteFile can store or a MemoryFile can point to. The page order
// matters: the first page of each stream leads, Vorbis before Theora, then come the other video
// headers, the rest of the sound and last the frames. PictureInsideSpec prepares a spec whose
// picture is smaller than its coded frame.
struct TheoraSpec {
    int codedWidth = 32, codedHeight = 32;      // multiples of 16
    int picWidth = 32, picHeight = 32;          // the picture inside
    int picX = 0, picY = 0;                     // from the top
    int fpsNum = 30, fpsDen = 1;
    int frames = 8;
    // A page is closed after this many frames and after the last one: 10 frames at 4 a page make
    // pages of 4, 4 and 2.
    int framesPerPage = 4;
    int keyEvery = 4;                           // a key frame every so many frames
    th_pixel_fmt format = TH_PF_420;
    // Cut to a byte when written: the default reaches 248 at frame 26 and wraps to 0 at 27.
    std::function<int(int frame)> luma = [](int f) { return 40 + 8 * f; };
    int cb = 128, cr = 128;
    // When set, the luma of each picture pixel (frame, x, y from the picture's corner).
    std::function<int(int frame, int x, int y)> pixel;
    double vorbisSeconds = 0;                   // > 0: a Vorbis stream, its first page first
    bool video = true;                          // false: the Vorbis stream alone
};

// A 40 x 36 picture at (4, picY) of a 48 x 48 coded frame whose top left 8 x 8 block has the luma
// `bright` and the rest of it `rest`(frame).
inline TheoraSpec PictureInsideSpec(int picY, int frames, int bright, std::function<int(int frame)> rest)
{
    TheoraSpec spec;
    spec.codedWidth = spec.codedHeight = 48;
    spec.picWidth = 40;
    spec.picHeight = 36;
    spec.picX = 4;
    // The 36 rows must fit into the 48 coded ones, so picY may be 0 to 12.
    spec.picY = picY;
    spec.frames = frames;
    // x and y count from the picture's corner and are negative in the border left of and above it,
    // so the bright area reaches out to the coded frame's edge: coded columns 0 to 11, rows 0 to
    // picY + 7.
    spec.pixel = [bright, rest](int f, int x, int y) { return x < 8 && y < 8 ? bright : rest(f); };
    return spec;
}

// Copies at once, because the page's pointers lead into the stream state's own buffers and hold
// only until its next use.
inline void AppendPage(Bytes* out, const ogg_page& page)
{
    out->insert(out->end(), page.header, page.header + page.header_len);
    out->insert(out->end(), page.body, page.body + page.body_len);
}

// The frame's luma: the identification value of frame f.
inline Bytes MakeTheora(const TheoraSpec& s)
{
    Bytes out;
    th_info info;
    th_info_init(&info);
    info.frame_width = static_cast<ogg_uint32_t>(s.codedWidth);
    info.frame_height = static_cast<ogg_uint32_t>(s.codedHeight);
    info.pic_width = static_cast<ogg_uint32_t>(s.picWidth);
    info.pic_height = static_cast<ogg_uint32_t>(s.picHeight);
    info.pic_x = static_cast<ogg_uint32_t>(s.picX);
    info.pic_y = static_cast<ogg_uint32_t>(s.picY);
    info.fps_numerator = static_cast<ogg_uint32_t>(s.fpsNum);
    info.fps_denominator = static_cast<ogg_uint32_t>(s.fpsDen);
    info.aspect_numerator = info.aspect_denominator = 1;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = s.format;
    info.target_bitrate = 0;
    info.quality = 63;
    // The low 6 bits of a granule position count the frames since the last key frame, which limits
    // the distance between key frames.
    info.keyframe_granule_shift = 6;
    th_enc_ctx* enc = th_encode_alloc(&info);
    // Sizes the encoder refuses, such as a coded width that is not a multiple of 16, give an empty
    // result.
    if (enc == nullptr) return out;
    // A copy, since the control call writes the distance it really set back through the pointer.
    int keyEvery = s.keyEvery;
    th_encode_ctl(enc, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &keyEvery, sizeof keyEvery);

    ogg_stream_state video;
    // The two streams share one file and are told apart by serial number, so this one must differ
    // from the audio stream's.
    ogg_stream_init(&video, 0x7e57);
    ogg_page page;
    ogg_packet packet;

    // The Vorbis stream: its first page goes out before the Theora stream's.
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_dsp_state vd;
    vorbis_block vb;
    ogg_stream_state audio;
    const bool withAudio = s.vorbisSeconds > 0;
    // The sound's pages after the first wait here until the video headers are out: Ogg wants the
    // first pages of all streams ahead of any other page.
    Bytes audioPages;
    if (withAudio) {
        vorbis_info_init(&vi);
        vorbis_encode_init_vbr(&vi, 1, 22050, 0.1f);
        vorbis_comment_init(&vc);
        vorbis_analysis_init(&vd, &vi);
        vorbis_block_init(&vd, &vb);
        ogg_stream_init(&audio, 0xa0d1);
        ogg_packet h0, h1, h2;
        vorbis_analysis_headerout(&vd, &vc, &h0, &h1, &h2);
        ogg_stream_packetin(&audio, &h0);
        while (ogg_stream_flush(&audio, &page) > 0) AppendPage(&out, page);
        ogg_stream_packetin(&audio, &h1);
        ogg_stream_packetin(&audio, &h2);
        // 0.3 s gives 6615 samples, fed as six chunks of 1024 and one of 471.
        const int total = static_cast<int>(22050 * s.vorbisSeconds);
        for (int done = 0; done < total;) {
            const int n = std::min(1024, total - done);
            float** buffer = vorbis_analysis_buffer(&vd, n);
            // A sine of about 175 Hz at a quarter of full scale; counting from done keeps it
            // smooth from chunk to chunk.
            for (int i = 0; i < n; ++i) buffer[0][i] = 0.25f * std::sin((done + i) * 0.05f);
            vorbis_analysis_wrote(&vd, n);
            done += n;
            while (vorbis_analysis_blockout(&vd, &vb) == 1) {
                vorbis_analysis(&vb, nullptr);
                vorbis_bitrate_addblock(&vb);
                ogg_packet p;
                while (vorbis_bitrate_flushpacket(&vd, &p) == 1) ogg_stream_packetin(&audio, &p);
            }
        }
        // Zero samples mark the end of the sound; the loop after it collects the blocks the
        // encoder still held and the end-of-stream mark.
        vorbis_analysis_wrote(&vd, 0);
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet p;
            while (vorbis_bitrate_flushpacket(&vd, &p) == 1) ogg_stream_packetin(&audio, &p);
        }
        while (ogg_stream_flush(&audio, &page) > 0) AppendPage(&audioPages, page);
    }

    // The Theora encoder and stream exist by now even when no video is wanted, so they are
    // released here too. Such a spec needs vorbisSeconds above 0, as the Vorbis state being
    // cleared is set up only then.
    if (!s.video) {
        out.insert(out.end(), audioPages.begin(), audioPages.end());
        th_encode_free(enc);
        th_info_clear(&info);
        ogg_stream_clear(&video);
        ogg_stream_clear(&audio);
        vorbis_block_clear(&vb);
        vorbis_dsp_clear(&vd);
        vorbis_comment_clear(&vc);
        vorbis_info_clear(&vi);
        return out;
    }
    th_comment tc;
    th_comment_init(&tc);
    bool first = true;
    // Gives one header packet a call and 0 after the last. They must all be taken before the first
    // frame goes in; the first gets a page of its own, the others are flushed together afterwards.
    while (th_encode_flushheader(enc, &tc, &packet) > 0) {
        ogg_stream_packetin(&video, &packet);
        if (first) {
            while (ogg_stream_flush(&video, &page) > 0) AppendPage(&out, page);
            first = false;
        }
    }
    while (ogg_stream_flush(&video, &page) > 0) AppendPage(&out, page);
    // The Vorbis headers and data after the video headers.
    out.insert(out.end(), audioPages.begin(), audioPages.end());

    // For 32 x 32, 4:2:0 has chroma planes of 16 x 16, 4:2:2 of 16 x 32 and 4:4:4 of 32 x 32.
    const int cw = s.format == TH_PF_444 ? s.codedWidth : s.codedWidth / 2;
    const int ch = s.format == TH_PF_420 ? s.codedHeight / 2 : s.codedHeight;
    std::vector<uint8_t> y(static_cast<size_t>(s.codedWidth) * s.codedHeight);
    std::vector<uint8_t> u(static_cast<size_t>(cw) * ch, static_cast<uint8_t>(s.cb));
    std::vector<uint8_t> v(static_cast<size_t>(cw) * ch, static_cast<uint8_t>(s.cr));
    for (int f = 0; f < s.frames; ++f) {
        const int value = s.luma(f);
        for (int r = 0; r < s.codedHeight; ++r)
            for (int c = 0; c < s.codedWidth; ++c) {
                // The loops cover the whole coded frame, so pixel is also asked for places outside
                // the picture, with coordinates below 0 or past its size.
                y[static_cast<size_t>(r) * s.codedWidth + c] =
                    static_cast<uint8_t>(s.pixel ? s.pixel(f, c - s.picX, r - s.picY) : value);
            }
        th_ycbcr_buffer buffer;
        buffer[0] = {s.codedWidth, s.codedHeight, s.codedWidth, y.data()};
        buffer[1] = {cw, ch, cw, u.data()};
        buffer[2] = {cw, ch, cw, v.data()};
        th_encode_ycbcr_in(enc, buffer);
        // Marks the last packet as the end of the stream.
        const int last = f == s.frames - 1;
        while (th_encode_packetout(enc, last, &packet) > 0) ogg_stream_packetin(&video, &packet);
        // A flush closes the page even when it is far from full; left to itself, libogg would
        // gather packets up to its own page size.
        if ((f + 1) % s.framesPerPage == 0 || last)
            while (ogg_stream_flush(&video, &page) > 0) AppendPage(&out, page);
    }
    th_comment_clear(&tc);
    th_encode_free(enc);
    th_info_clear(&info);
    ogg_stream_clear(&video);
    if (withAudio) {
        ogg_stream_clear(&audio);
        // Taken down in the reverse order of setting up: the block and the analysis state refer to
        // vi, so vi goes last.
        vorbis_block_clear(&vb);
        vorbis_dsp_clear(&vd);
        vorbis_comment_clear(&vc);
        vorbis_info_clear(&vi);
    }
    return out;
}

inline void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A FILE_ACCESS_OPS table over one block of bytes; the stream id is the MemoryFile's address.
struct MemoryFile {
    // Only pointed to: the bytes and the MemoryFile itself must outlive the use of the table.
    const uint8_t* data;
    size_t size;
    size_t position;
};

// The functions capture nothing; what they need to know is in the MemoryFile behind the id, so one
// table can serve several streams.
inline ViRez::FILE_ACCESS_OPS MemoryOps()
{
    ViRez::FILE_ACCESS_OPS ops{};
    // Frees nothing, since the MemoryFile belongs to the caller.
    ops.Close = [](ViRez::FILE_STREAM_ID) { return 0; };
    ops.Tell = [](ViRez::FILE_STREAM_ID id) { return static_cast<int64_t>(reinterpret_cast<MemoryFile*>(id)->position); };
    ops.Seek = [](ViRez::FILE_STREAM_ID id, int64_t offset, int origin) {
        MemoryFile* f = reinterpret_cast<MemoryFile*>(id);
        const int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? static_cast<int64_t>(f->position) : static_cast<int64_t>(f->size);
        const int64_t target = base + offset;
        // A target before the start fails and leaves the position alone. One past the end is
        // accepted: Read then gives 0 and Eof 1.
        if (target < 0) return -1;
        f->position = static_cast<size_t>(target);
        return 0;
    };
    ops.Read = [](void* buffer, size_t itemSize, size_t count, ViRez::FILE_STREAM_ID id) -> size_t {
        MemoryFile* f = reinterpret_cast<MemoryFile*>(id);
        // Guards the line below against a division by zero and against size - position wrapping
        // around after a seek past the end.
        if (itemSize == 0 || f->position >= f->size) return 0;
        // Whole items only: with 10 bytes, items of 4 and a count of 5 it reads 2 items and stops
        // at position 8. The last 2 bytes stay unread, so another such read gives 0 while Eof is
        // still 0.
        const size_t items = std::min(count, (f->size - f->position) / itemSize);
        std::memcpy(buffer, f->data + f->position, items * itemSize);
        f->position += items * itemSize;
        return items;
    };
    ops.Eof = [](ViRez::FILE_STREAM_ID id) {
        MemoryFile* f = reinterpret_cast<MemoryFile*>(id);
        // True as soon as the position reaches the end, whereas feof needs a read that has failed
        // there.
        return f->position >= f->size ? 1 : 0;
    };
    return ops;
}

}  // namespace movietest
