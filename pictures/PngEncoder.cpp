#include "pictures/PngEncoder.h"

#include "base/Error.h"
#include "base/OutputFile.h"
#include "base/Parallel.h"
#include "base/Text.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace morvelin {

namespace {

// About 1 MiB of a 2048-pixel-wide picture a band: enough bands to keep every core busy to the
// end, few enough that the pieces' seams cost nothing measurable (a band's first bytes cannot
// refer back into the band before it, and each seam is a 5-byte empty block).
constexpr int RowsPerBand = 128;
// Rows filtered at a time and handed to zlib while they are still in the cache; the same few
// kilobytes serve every pass of a thread.
constexpr int RowsPerPass = 4;
// zlib's fastest level: on rendered terrain about a fifth larger than level 6, in a quarter of
// the time.
constexpr int Level = 1;
constexpr std::uint8_t UpFilter = 2;

constexpr std::size_t Signature = 8;
constexpr std::size_t ChunkHead = 8; // length and type
constexpr std::size_t ChunkTail = 4; // CRC
constexpr std::size_t HeaderChunk = ChunkHead + 13 + ChunkTail;
constexpr std::size_t ZlibHead = 2;
constexpr std::size_t ZlibTail = 4; // Adler-32 of the filtered rows
// What a band's data may take beyond deflate's bound for its rows: the empty stored block
// that ends all bands but the last, and its bits' padding to a byte.
constexpr std::size_t FlushRoom = 16;

void putBigEndian(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

// Completes the chunk whose `size` bytes of data follow its head at `chunk`: its length and
// type before them, its CRC (of type and data) after. Returns the chunk's whole size.
std::size_t finishChunk(std::uint8_t* chunk, const char* type, std::size_t size) {
    putBigEndian(chunk, static_cast<std::uint32_t>(size));
    std::memcpy(chunk + 4, type, 4);
    putBigEndian(chunk + ChunkHead + size,
                 static_cast<std::uint32_t>(libdeflate_crc32(0, chunk + 4, size + 4)));
    return ChunkHead + size + ChunkTail;
}

// A thread's zlib stream and the rows it filters, kept from band to band: starting a stream
// costs a quarter of a megabyte of fresh memory.
struct Deflater {
    z_stream stream{};
    bool started = false;
    std::vector<std::uint8_t> rows;

    Deflater() = default;
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    ~Deflater() {
        if (started) {
            deflateEnd(&stream);
        }
    }

    z_stream& fresh() {
        if (!started) {
            if (deflateInit2(&stream, Level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
                throw Error("zlib could not start");
            }
            started = true;
        } else if (deflateReset(&stream) != Z_OK) {
            throw Error("zlib could not start again");
        }
        return stream;
    }
};

Deflater& threadDeflater() {
    thread_local Deflater deflater;
    return deflater;
}

// One band of rows, filtered and compressed as raw deflate data into `out`, which has room
// for deflate's worst case. All bands but the last end with a sync flush: an empty stored block
// that is not the final one, so that the next band's data follows on a byte boundary and the
// reader reads on as if it were one stream.
struct Band {
    std::size_t offset = 0; // of the band's data in the buffer
    std::size_t size = 0;
    std::uint32_t adler = 1;
    std::size_t filteredSize = 0;
};

// `pixels` holds the band's rows, row `first` first; `above` the row before it, or is null for
// the picture's first row.
void compressBand(const std::uint8_t* pixels, const std::uint8_t* above, std::size_t rowBytes,
                  int first, int end, bool last, std::uint8_t* out, std::size_t room, Band& band) {
    Deflater& deflater = threadDeflater();
    z_stream& stream = deflater.fresh();
    deflater.rows.resize(static_cast<std::size_t>(RowsPerPass) * (rowBytes + 1));
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(room);
    std::uint32_t adler = 1;
    for (int y0 = first; y0 < end; y0 += RowsPerPass) {
        const int y1 = std::min(end, y0 + RowsPerPass);
        std::uint8_t* filtered = deflater.rows.data();
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* row = pixels + static_cast<std::size_t>(y - first) * rowBytes;
            const std::uint8_t* up = y > first ? row - rowBytes : above;
            *filtered++ = UpFilter;
            if (up == nullptr) {
                // The row above the first is all zeros.
                std::memcpy(filtered, row, rowBytes);
            } else {
                for (std::size_t i = 0; i < rowBytes; ++i) {
                    filtered[i] = static_cast<std::uint8_t>(row[i] - up[i]);
                }
            }
            filtered += rowBytes;
        }
        const auto size = static_cast<std::size_t>(filtered - deflater.rows.data());
        adler = libdeflate_adler32(adler, deflater.rows.data(), size);
        stream.next_in = deflater.rows.data();
        stream.avail_in = static_cast<uInt>(size);
        const bool lastPass = y1 == end;
        const int flush = !lastPass ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
        const int status = deflate(&stream, flush);
        const bool complete =
            flush == Z_FINISH ? status == Z_STREAM_END : status == Z_OK && stream.avail_in == 0;
        if (!complete) {
            throw Error("zlib stopped before the end");
        }
    }
    band.size = room - stream.avail_out;
    band.adler = adler;
    band.filteredSize = static_cast<std::size_t>(end - first) * (rowBytes + 1);
}

// The rows of one band, where the encoder finds them: `pixels` holds rows first..end-1, and
// `above` row first - 1 (null for row 0).
using BandRows = std::function<void(int first, int end, const std::uint8_t*& pixels,
                                    const std::uint8_t*& above)>;

EncodedPng encode(int width, int height, const BandRows& bandRows) {
    // A band's room goes to zlib in one call, whose sizes are 32-bit.
    constexpr int MaxWidth = (1 << 24) / RowsPerBand;
    if (width <= 0 || height <= 0 || width > MaxWidth) {
        throw Error("a PNG of " + decimal(width) + " x " + decimal(height) +
                    " pixels cannot be made here");
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const int bandCount = (height + RowsPerBand - 1) / RowsPerBand;

    // Each band's chunk is made in a room of its own, as large as its worst case: the chunk's
    // head, the zlib stream's header (first band), the data, the Adler-32 (last band) and the
    // CRC. The chunks are then moved down to follow each other, after the signature and the
    // header chunk that open the file, and the closing chunk is put after them.
    const std::size_t bandBytes = static_cast<std::size_t>(RowsPerBand) * (rowBytes + 1);
    const std::size_t dataRoom = deflateBound(nullptr, static_cast<uLong>(bandBytes)) + FlushRoom;
    const std::size_t stride = ChunkHead + ZlibHead + dataRoom + ZlibTail + ChunkTail;
    const std::size_t opening = Signature + HeaderChunk;
    LargeBuffer out(opening + static_cast<std::size_t>(bandCount) * stride + ChunkHead + ChunkTail);
    std::uint8_t* buffer = out.data();

    std::vector<Band> bands(static_cast<std::size_t>(bandCount));
    forEachPiece(bands.size(), [&](std::size_t b) {
        const int first = static_cast<int>(b) * RowsPerBand;
        const int end = std::min(first + RowsPerBand, height);
        Band& band = bands[b];
        band.offset = opening + b * stride + ChunkHead + ZlibHead;
        const std::uint8_t* pixels = nullptr;
        const std::uint8_t* above = nullptr;
        bandRows(first, end, pixels, above);
        compressBand(pixels, above, rowBytes, first, end, end == height, buffer + band.offset,
                     dataRoom, band);
    });

    const std::uint8_t signature[Signature] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::memcpy(buffer, signature, Signature);
    std::uint8_t* header = buffer + Signature + ChunkHead;
    putBigEndian(header, static_cast<std::uint32_t>(width));
    putBigEndian(header + 4, static_cast<std::uint32_t>(height));
    // 8 bits a channel, colour type 6 (RGBA), deflate, the five standard filters, not interlaced.
    const std::uint8_t kind[5] = {8, 6, 0, 0, 0};
    std::memcpy(header + 8, kind, sizeof kind);
    std::size_t size = Signature + finishChunk(buffer + Signature, "IHDR", 13);

    // One zlib stream over all the IDAT chunks, one chunk a band: the stream's two-byte header
    // (deflate, 32 KiB window, fastest level) before the first band, and after the last the
    // Adler-32 of all the filtered rows, combined from the bands' own. Every chunk moves down
    // (never up) to its place, over rooms whose data has already moved.
    uLong adler = adler32(0, nullptr, 0);
    for (const Band& band : bands) {
        adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filteredSize));
    }
    for (std::size_t b = 0; b < bands.size(); ++b) {
        const Band& band = bands[b];
        std::uint8_t* chunk = buffer + size;
        std::uint8_t* data = chunk + ChunkHead;
        if (b == 0) {
            const std::uint8_t zlibHeader[ZlibHead] = {0x78, 0x01};
            std::memcpy(data, zlibHeader, ZlibHead);
            data += ZlibHead;
        }
        std::memmove(data, buffer + band.offset, band.size);
        data += band.size;
        if (b + 1 == bands.size()) {
            putBigEndian(data, static_cast<std::uint32_t>(adler));
            data += ZlibTail;
        }
        size += finishChunk(chunk, "IDAT", static_cast<std::size_t>(data - chunk) - ChunkHead);
    }
    size += finishChunk(buffer + size, "IEND", 0);
    return EncodedPng(std::move(out), size);
}

} // namespace

EncodedPng encodeRgbaPng(const std::uint8_t* pixels, int width, int height) {
    const std::size_t rowBytes = static_cast<std::size_t>(std::max(width, 0)) * 4;
    return encode(width, height,
                  [&](int first, int, const std::uint8_t*& rows, const std::uint8_t*& above) {
                      rows = pixels + static_cast<std::size_t>(first) * rowBytes;
                      above = first > 0 ? rows - rowBytes : nullptr;
                  });
}

EncodedPng encodeRgbaPng(int width, int height, const DrawRows& draw) {
    const std::size_t rowBytes = static_cast<std::size_t>(std::max(width, 0)) * 4;
    return encode(width, height,
                  [&](int first, int end, const std::uint8_t*& rows, const std::uint8_t*& above) {
                      // A thread's band and the row above it, drawn again: the row is the last
                      // of the band before, which another thread may be drawing.
                      thread_local LargeBuffer band;
                      const int top = first > 0 ? first - 1 : 0;
                      const std::size_t size = static_cast<std::size_t>(end - top) * rowBytes;
                      if (band.size() < size) {
                          band = LargeBuffer(size);
                      }
                      draw(top, end, band.data());
                      above = first > 0 ? band.data() : nullptr;
                      rows = band.data() + static_cast<std::size_t>(first - top) * rowBytes;
                  });
}

namespace {

void save(const std::function<EncodedPng()>& encodePng, const std::string& path) {
    EncodedPng png;
    try {
        png = encodePng();
    } catch (const Error& error) {
        throw cannot("write", path,
                     std::string("the picture cannot be encoded (") + error.what() + ")");
    }
    writeFileAtomically(path, png.data(), png.size());
}

} // namespace

void saveRgbaPng(const RgbaPicture& picture, const std::string& path) {
    save([&] { return encodeRgbaPng(picture.bytes(), picture.width(), picture.height()); }, path);
}

void saveRgbaPng(int width, int height, const DrawRows& draw, const std::string& path) {
    save([&] { return encodeRgbaPng(width, height, draw); }, path);
}

} // namespace morvelin
