#include "pictures/PngEncoder.h"

#include "base/Error.h"
#include "base/Parallel.h"
#include "base/Text.h"

#include <zlib.h>

#include <cstring>
#include <initializer_list>

namespace morvelin {

namespace {

// About 1 MiB of a 2048-pixel-wide picture a band: enough bands to keep every core busy to the
// end, few enough that the pieces' seams cost nothing measurable (a band's first bytes cannot
// refer back into the band before it, and each seam is a 5-byte empty block).
constexpr int RowsPerBand = 128;
// zlib's fastest level: on rendered terrain about a fifth larger than level 6, in a quarter of
// the time.
constexpr int Level = 1;
constexpr std::uint8_t UpFilter = 2;

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
};

// A chunk: its length, its type, its data (the pieces one after the other), and the CRC of type
// and data.
void putChunk(std::vector<std::uint8_t>& out, const char* type,
              std::initializer_list<Bytes> pieces) {
    std::size_t size = 0;
    for (const Bytes& piece : pieces) {
        size += piece.size;
    }
    putBigEndian(out, static_cast<std::uint32_t>(size));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    for (const Bytes& piece : pieces) {
        out.insert(out.end(), piece.data, piece.data + piece.size);
    }
    putBigEndian(out, static_cast<std::uint32_t>(crc32_z(0, out.data() + start, size + 4)));
}

// One band of rows, filtered and compressed as raw deflate data. All bands but the last end
// with a sync flush: an empty stored block that is not the final one, so that the next band's
// data follows on a byte boundary and the reader reads on as if it were one stream.
struct Band {
    std::vector<std::uint8_t> deflated;
    uLong adler = 0;
    std::size_t filteredSize = 0;
};

Band compressBand(const std::uint8_t* pixels, std::size_t rowBytes, int first, int end, bool last) {
    std::vector<std::uint8_t> filtered(static_cast<std::size_t>(end - first) * (rowBytes + 1));
    std::uint8_t* out = filtered.data();
    for (int y = first; y < end; ++y) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * rowBytes;
        *out++ = UpFilter;
        if (y == 0) {
            // The row above the first is all zeros.
            std::memcpy(out, row, rowBytes);
        } else {
            const std::uint8_t* above = row - rowBytes;
            for (std::size_t i = 0; i < rowBytes; ++i) {
                out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
            }
        }
        out += rowBytes;
    }

    Band band;
    band.filteredSize = filtered.size();
    band.adler = adler32_z(adler32(0, nullptr, 0), filtered.data(), filtered.size());
    z_stream stream{};
    if (deflateInit2(&stream, Level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw Error("zlib could not start");
    }
    // Room for the worst case while compressing; the band keeps only the bytes there are.
    std::vector<std::uint8_t> deflated(deflateBound(&stream, static_cast<uLong>(filtered.size())) +
                                       16);
    stream.next_in = filtered.data();
    stream.avail_in = static_cast<uInt>(filtered.size());
    stream.next_out = deflated.data();
    stream.avail_out = static_cast<uInt>(deflated.size());
    const int status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool complete = last ? status == Z_STREAM_END : status == Z_OK && stream.avail_in == 0;
    band.deflated.assign(deflated.begin(), deflated.begin() + static_cast<long>(stream.total_out));
    deflateEnd(&stream);
    if (!complete) {
        throw Error("zlib stopped before the end");
    }
    return band;
}

} // namespace

std::vector<std::uint8_t> encodeRgbaPng(const std::uint8_t* pixels, int width, int height) {
    // A band's rows go to zlib in one call, whose sizes are 32-bit.
    constexpr int MaxWidth = (1 << 24) / RowsPerBand;
    if (width <= 0 || height <= 0 || width > MaxWidth) {
        throw Error("a PNG of " + decimal(width) + " x " + decimal(height) +
                    " pixels cannot be made here");
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const int bandCount = (height + RowsPerBand - 1) / RowsPerBand;
    std::vector<Band> bands(static_cast<std::size_t>(bandCount));
    forEachPiece(bands.size(), [&](std::size_t b) {
        const int first = static_cast<int>(b) * RowsPerBand;
        const int end = first + RowsPerBand < height ? first + RowsPerBand : height;
        bands[b] = compressBand(pixels, rowBytes, first, end, end == height);
    });

    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    putBigEndian(header, static_cast<std::uint32_t>(width));
    putBigEndian(header, static_cast<std::uint32_t>(height));
    // 8 bits a channel, colour type 6 (RGBA), deflate, the five standard filters, not interlaced.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    putChunk(png, "IHDR", {{header.data(), header.size()}});

    // One zlib stream over all the IDAT chunks, one chunk a band: the stream's two-byte header
    // (deflate, 32 KiB window, fastest level) before the first band, and after the last the
    // Adler-32 of all the filtered rows, combined from the bands' own.
    const std::uint8_t zlibHeader[2] = {0x78, 0x01};
    uLong adler = adler32(0, nullptr, 0);
    for (const Band& band : bands) {
        adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filteredSize));
    }
    std::vector<std::uint8_t> trailer;
    putBigEndian(trailer, static_cast<std::uint32_t>(adler));
    for (std::size_t b = 0; b < bands.size(); ++b) {
        const bool first = b == 0;
        const bool last = b + 1 == bands.size();
        putChunk(png, "IDAT",
                 {{zlibHeader, first ? sizeof zlibHeader : 0},
                  {bands[b].deflated.data(), bands[b].deflated.size()},
                  {trailer.data(), last ? trailer.size() : 0}});
    }
    putChunk(png, "IEND", {});
    return png;
}

} // namespace morvelin
