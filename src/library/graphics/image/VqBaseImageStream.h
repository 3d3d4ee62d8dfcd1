// Reading helpers of the image decoders: exact reads, seeks and lengths through a read stream,
// and little-endian fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file/VqFile.h"

namespace ViRez {

// 1 when all bytes were read.
inline bool Stream_ReadExact(READ_STREAM* stream, void* buffer, size_t bytes)
{
    if (bytes == 0) return true;
    return stream->Ops.Read(buffer, 1, bytes, stream->Data) == bytes;
}
inline int64_t Stream_Tell(READ_STREAM* stream) { return stream->Ops.Tell(stream->Data); }
inline int Stream_Seek(READ_STREAM* stream, int64_t offset, int origin)
{
    return stream->Ops.Seek(stream->Data, offset, origin);
}
// The length of the stream; the position is set back to where it was.
inline int64_t Stream_Length(READ_STREAM* stream)
{
    const int64_t here = Stream_Tell(stream);
    Stream_Seek(stream, 0, 2);
    const int64_t end = Stream_Tell(stream);
    Stream_Seek(stream, here, 0);
    return end;
}

inline uint16_t LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t LoadLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace ViRez
