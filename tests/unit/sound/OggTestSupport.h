// Ogg Vorbis files encoded in memory with libvorbisenc for the decoder tests.
#pragma once

#include <cmath>
#include <vector>

#include <vorbis/vorbisenc.h>

namespace soundtest {

// frames of a sine per channel (channel c at 220 x (c + 1) Hz, amplitude 0.5), quality 0.4.
inline std::vector<unsigned char> EncodeOgg(int channels, int rate, int frames)
{
    std::vector<unsigned char> out;
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, channels, rate, 0.4f);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // The serial number is fixed, so it adds no difference between two encodings made with the
    // same arguments.
    ogg_stream_init(&stream, 12345);
    ogg_packet header, commentPacket, code;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &code);
    // Vorbis demands its three headers in this order before any audio. The flush further down
    // empties them onto pages of their own, so the first audio packet starts a new page.
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &code);
    ogg_page page;
    // The page's pointers lead into the stream's own memory, good only until the next call on it,
    // so both parts are copied out at once.
    auto put = [&out](const ogg_page& p) {
        out.insert(out.end(), p.header, p.header + p.header_len);
        out.insert(out.end(), p.body, p.body + p.body_len);
    };
    while (ogg_stream_flush(&stream, &page)) put(page);
    int done = 0;
    bool eos = false;
    while (!eos) {
        // Input goes in by pieces of up to 1024 frames: 4410 frames make four full pieces, one of
        // 314, then n = 0, which takes the branch that ends the input.
        const int n = frames - done < 1024 ? frames - done : 1024;
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, n);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 220.0 * (c + 1) * (done + i) / rate));
            vorbis_analysis_wrote(&dsp, n);
            done += n;
        } else {
            // Zero frames tell libvorbis that the input is over; it then marks the last packet as
            // the end of the stream.
            vorbis_analysis_wrote(&dsp, 0);
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                // This yields a page only once enough data has gathered or the last packet is in,
                // so most passes may write nothing.
                while (ogg_stream_pageout(&stream, &page)) {
                    put(page);
                    if (ogg_page_eos(&page)) eos = true;
                }
            }
        }
        // After the end mark, whatever is still held is flushed. The flag is then set in any case,
        // so the loop ends even if no page carried the end mark.
        if (n <= 0 && !eos) {
            while (ogg_stream_flush(&stream, &page)) {
                put(page);
                if (ogg_page_eos(&page)) eos = true;
            }
            eos = true;
        }
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// The first pages of an encoded file up to the end of its Vorbis headers (the identification
// page, then the comment and set-up page): a stream with no audio packet.
inline std::vector<unsigned char> OggHeaderPages(const std::vector<unsigned char>& ogg)
{
    size_t at = 0;
    // A page has 27 fixed bytes, with the segment count in the last, then one length byte per
    // segment, then the body. The identification header is 30 bytes in one segment, so the first
    // page ends at 27 + 1 + 30 = 58. The input must hold whole pages, as EncodeOgg makes them.
    for (int page = 0; page < 2 && at + 27 <= ogg.size(); ++page) {
        const int segments = ogg[at + 26];
        size_t body = 0;
        for (int i = 0; i < segments; ++i) body += ogg[at + 27 + i];
        at += 27 + segments + body;
    }
    return std::vector<unsigned char>(ogg.begin(), ogg.begin() + static_cast<long>(at));
}

} // namespace soundtest
