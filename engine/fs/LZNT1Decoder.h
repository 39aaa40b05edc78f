#pragma once
// Decompressor of LZNT1, the compression of NTFS compressed files: one compression unit of
// chunks (each up to 4096 bytes of output) into a caller's buffer. Pure and bounded: it
// never reads past its input nor writes past its output; bad input gives false.

#include <cstddef>

class LZNT1Decoder {
public:
    static constexpr size_t CHUNK = 4096;

    // Decompresses `in` into `out` (`outSize` bytes, a multiple of 4096 or the unit size).
    // Chunks that produce fewer than 4096 bytes are padded with zeros, as is the rest of
    // `out` after the last chunk. *produced gets the bytes of data up to the last chunk.
    // `badSectors`, when given, has one entry for each 512 bytes of `in`, nonzero where those
    // bytes could not be read: a chunk stored in any of them gives 4096 zeros, and one whose
    // header lies in them ends the unit with zeros (where the next chunk starts is lost with
    // it). Chunks are independent, so the others still decompress.
    static bool decompress(const unsigned char* in, size_t inSize, unsigned char* out, size_t outSize, size_t* produced,
                           const unsigned char* badSectors = nullptr);
};
