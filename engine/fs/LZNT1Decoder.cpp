#include "engine/fs/LZNT1Decoder.h"

#include <cstring>

namespace {

// One compressed chunk into `out` (at most 4096 bytes); false on a bad back-reference.
bool decodeChunk(const unsigned char* in, size_t inSize, unsigned char* out, size_t outSize, size_t* written)
{
    size_t i = 0;
    size_t o = 0;
    while (i < inSize && o < outSize) {
        const unsigned char tags = in[i++];
        for (int bit = 0; bit < 8 && i < inSize && o < outSize; ++bit) {
            if (!(tags & (1 << bit))) {
                out[o++] = in[i++];
                continue;
            }
            if (i + 2 > inSize)
                return false;
            const unsigned token = unsigned(in[i]) | (unsigned(in[i + 1]) << 8);
            i += 2;
            if (o == 0)
                return false;
            // The split between offset and length bits moves with the position in the chunk.
            unsigned lengthBits = 12;
            for (size_t p = o - 1; p >= 0x10; p >>= 1)
                --lengthBits;
            const size_t back = (token >> lengthBits) + 1;
            size_t length = (token & ((1u << lengthBits) - 1)) + 3;
            if (back > o)
                return false;
            if (length > outSize - o)
                length = outSize - o;
            // Byte by byte: the source may overlap what is being written.
            for (size_t k = 0; k < length; ++k, ++o)
                out[o] = out[o - back];
        }
    }
    *written = o;
    return true;
}

} // namespace

bool LZNT1Decoder::decompress(const unsigned char* in, size_t inSize, unsigned char* out, size_t outSize, size_t* produced,
                              const unsigned char* badSectors)
{
    // Whether any of bytes [from, from + length) of `in` could not be read.
    auto damaged = [badSectors](size_t from, size_t length) {
        if (!badSectors || length == 0)
            return false;
        for (size_t s = from / 512; s <= (from + length - 1) / 512; ++s)
            if (badSectors[s])
                return true;
        return false;
    };
    size_t i = 0;
    size_t o = 0;
    size_t end = 0;
    bool ok = true;
    while (o < outSize && i + 2 <= inSize) {
        if (damaged(i, 2))
            break;
        const unsigned header = unsigned(in[i]) | (unsigned(in[i + 1]) << 8);
        if (header == 0)
            break;
        i += 2;
        const size_t size = (header & 0x0FFF) + 1;
        if (size > inSize - i) {
            ok = false;
            break;
        }
        const size_t room = outSize - o < CHUNK ? outSize - o : CHUNK;
        size_t written = 0;
        if (damaged(i, size)) {
            // Every chunk but a unit's last stands for 4096 bytes, so the next one stays in place.
            std::memset(out + o, 0, room);
            written = room;
        } else if (header & 0x8000) {
            if (!decodeChunk(in + i, size, out + o, room, &written)) {
                ok = false;
                break;
            }
        } else {
            written = size < room ? size : room;
            std::memcpy(out + o, in + i, written);
        }
        std::memset(out + o + written, 0, room - written);
        end = o + written;
        o += room;
        i += size;
    }
    if (o < outSize)
        std::memset(out + o, 0, outSize - o);
    if (produced)
        *produced = end;
    return ok;
}
