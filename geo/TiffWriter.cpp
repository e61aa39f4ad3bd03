#include "geo/TiffWriter.h"

#include "base/Error.h"
#include "base/Parallel.h"
#include "base/Text.h"

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace morvelin {

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "tiles are written as the memory holds them, little-endian");

constexpr std::uint16_t Short = 3;
constexpr std::uint16_t Long = 4;
// GDAL's default level for DEFLATE, so that the files weigh what GDAL's weigh.
constexpr int DeflateLevel = 6;
// How many tiles may be done ahead of the one the file needs next, so that a slow tile holds
// back little memory.
constexpr std::size_t MaxAhead = 8;

void put16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

TiffField shorts(std::uint16_t tag, const std::vector<unsigned>& values) {
    TiffField field{tag, Short, static_cast<std::uint32_t>(values.size()), {}};
    for (unsigned value : values) {
        put16(field.value, value);
    }
    return field;
}

TiffField longs(std::uint16_t tag, std::size_t count) {
    return {tag, Long, static_cast<std::uint32_t>(count), std::vector<std::uint8_t>(count * 4)};
}

// GDAL's note between the header and the first directory, which tells its reader (and the
// validator of Cloud Optimized GeoTIFFs) how the file is laid out.
std::string structuralNote() {
    const std::string body = "LAYOUT=IFDS_BEFORE_DATA\n"
                             "BLOCK_ORDER=ROW_MAJOR\n"
                             "BLOCK_LEADER=SIZE_AS_UINT4\n"
                             "BLOCK_TRAILER=LAST_4_BYTES_REPEATED\n"
                             "KNOWN_INCOMPATIBLE_EDITION=NO\n ";
    char head[64];
    std::snprintf(head, sizeof head, "GDAL_STRUCTURAL_METADATA_SIZE=%06zu bytes\n", body.size());
    return head + body;
}

// One image file directory: its fields sorted by tag, the values that do not fit in an entry
// after the entries, each on an even offset.
struct Directory {
    std::vector<TiffField> fields;
    std::size_t offsetsField = 0; // index of TileOffsets
    std::size_t countsField = 0;  // index of TileByteCounts

    std::size_t size() const {
        std::size_t bytes = 2 + 12 * fields.size() + 4;
        for (const TiffField& field : fields) {
            if (field.value.size() > 4) {
                bytes += field.value.size() + field.value.size() % 2;
            }
        }
        return bytes;
    }

    void write(std::vector<std::uint8_t>& out, std::uint32_t next) const {
        const std::size_t start = out.size();
        std::size_t extra = start + 2 + 12 * fields.size() + 4;
        put16(out, static_cast<unsigned>(fields.size()));
        for (const TiffField& field : fields) {
            put16(out, field.tag);
            put16(out, field.type);
            put32(out, field.count);
            if (field.value.size() <= 4) {
                // A value of 4 bytes or fewer lies in the entry itself, left-justified.
                std::vector<std::uint8_t> inlined(field.value);
                inlined.resize(4, 0);
                out.insert(out.end(), inlined.begin(), inlined.end());
            } else {
                put32(out, static_cast<std::uint32_t>(extra));
                extra += field.value.size() + field.value.size() % 2;
            }
        }
        put32(out, next);
        for (const TiffField& field : fields) {
            if (field.value.size() > 4) {
                out.insert(out.end(), field.value.begin(), field.value.end());
                if (field.value.size() % 2 != 0) {
                    out.push_back(0);
                }
            }
        }
    }
};

Directory directoryOf(const TiffLayout& layout, std::size_t level) {
    const TiffLevel& image = layout.levels[level];
    const int bands = layout.bands;
    const std::size_t tiles =
        static_cast<std::size_t>((image.width + layout.tileSize - 1) / layout.tileSize) *
        static_cast<std::size_t>((image.height + layout.tileSize - 1) / layout.tileSize);
    std::vector<TiffField> fields;
    if (level > 0) {
        // NewSubfileType: a reduced-resolution version of the first image.
        TiffField subfile{254, Long, 1, {}};
        put32(subfile.value, 1);
        fields.push_back(subfile);
    }
    fields.push_back(shorts(256, {static_cast<unsigned>(image.width)}));
    fields.push_back(shorts(257, {static_cast<unsigned>(image.height)}));
    fields.push_back(shorts(258, std::vector<unsigned>(static_cast<std::size_t>(bands), 16)));
    fields.push_back(shorts(259, {8})); // Compression: Deflate (zlib)
    fields.push_back(shorts(262, {1})); // PhotometricInterpretation: BlackIsZero
    fields.push_back(shorts(277, {static_cast<unsigned>(bands)}));
    fields.push_back(shorts(284, {1})); // PlanarConfiguration: the bands of a pixel together
    if (layout.predictor) {
        fields.push_back(shorts(317, {2})); // Predictor: horizontal differencing
    }
    fields.push_back(shorts(322, {static_cast<unsigned>(layout.tileSize)}));
    fields.push_back(shorts(323, {static_cast<unsigned>(layout.tileSize)}));
    fields.push_back(longs(324, tiles));
    fields.push_back(longs(325, tiles));
    if (bands > 1) {
        // ExtraSamples: the bands after the first mean nothing to a picture viewer.
        fields.push_back(
            shorts(338, std::vector<unsigned>(static_cast<std::size_t>(bands - 1), 0)));
    }
    fields.push_back(shorts(339, std::vector<unsigned>(static_cast<std::size_t>(bands), 2)));
    const std::vector<TiffField>& more = level == 0 ? layout.mainFields : layout.overviewFields;
    fields.insert(fields.end(), more.begin(), more.end());
    std::stable_sort(fields.begin(), fields.end(),
                     [](const TiffField& a, const TiffField& b) { return a.tag < b.tag; });

    Directory directory{fields};
    for (std::size_t i = 0; i < directory.fields.size(); ++i) {
        if (directory.fields[i].tag == 324) {
            directory.offsetsField = i;
        } else if (directory.fields[i].tag == 325) {
            directory.countsField = i;
        }
    }
    return directory;
}

void setLong(TiffField& field, std::size_t index, std::uint32_t value) {
    std::uint8_t* at = field.value.data() + index * 4;
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value >> 16);
    at[3] = static_cast<std::uint8_t>(value >> 24);
}

struct Tile {
    std::size_t level;
    int column;
    int row;
};

struct Compressed {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

// Writes the tiles at the file's end in the file's order, whatever order they are done in.
class TileWriter {
public:
    TileWriter(int fd, std::string shownPath, std::uint64_t start, bool cloudOptimized,
               std::size_t tiles)
        : fd_(fd), shownPath_(std::move(shownPath)), end_(start), cloudOptimized_(cloudOptimized),
          waiting_(tiles), offsets_(tiles), sizes_(tiles) {}

    // Waits until tile `index` is few enough tiles ahead of the next one to write; false when
    // the work was stopped meanwhile.
    bool waitForTurn(std::size_t index) {
        std::unique_lock<std::mutex> lock(mutex_);
        turn_.wait(lock, [&] { return stopped_ || index < next_ + MaxAhead; });
        return !stopped_;
    }

    void deliver(std::size_t index, Compressed tile) {
        std::unique_lock<std::mutex> lock(mutex_);
        waiting_[index] = std::move(tile);
        while (next_ < waiting_.size() && waiting_[next_].bytes) {
            Compressed& ready = waiting_[next_];
            writeTile(ready);
            offsets_[next_] = end_ - ready.size - (cloudOptimized_ ? 4 : 0);
            sizes_[next_] = ready.size;
            ready = {};
            ++next_;
        }
        turn_.notify_all();
    }

    void stop() {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        turn_.notify_all();
    }

    std::size_t written() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return next_;
    }

    std::uint64_t offset(std::size_t index) const { return offsets_[index]; }
    std::size_t size(std::size_t index) const { return sizes_[index]; }

    // Writes all of `size` bytes at `at`; throws an Error with the system's reason.
    void writeAt(const void* data, std::size_t size, std::uint64_t at) const {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        while (size > 0) {
            const ssize_t done = pwrite(fd_, bytes, size, static_cast<off_t>(at));
            if (done < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw cannot("write", shownPath_, std::strerror(errno));
            }
            bytes += done;
            at += static_cast<std::uint64_t>(done);
            size -= static_cast<std::size_t>(done);
        }
    }

private:
    void writeTile(const Compressed& tile) {
        std::vector<std::uint8_t> leader;
        if (cloudOptimized_) {
            put32(leader, static_cast<std::uint32_t>(tile.size));
            writeAt(leader.data(), leader.size(), end_);
            end_ += leader.size();
        }
        writeAt(tile.bytes.get(), tile.size, end_);
        end_ += tile.size;
        if (cloudOptimized_) {
            // The last 4 bytes again: a reader that fetched a tile by its leader's size can
            // tell whether the file changed under it.
            writeAt(tile.bytes.get() + tile.size - 4, 4, end_);
            end_ += 4;
        }
    }

    int fd_;
    std::string shownPath_;
    std::uint64_t end_;
    bool cloudOptimized_;
    std::vector<Compressed> waiting_;
    std::vector<std::uint64_t> offsets_;
    std::vector<std::size_t> sizes_;
    std::size_t next_ = 0;
    bool stopped_ = false;
    std::mutex mutex_;
    std::condition_variable turn_;
};

// Buffers and compressors handed from one tile to the next: a fresh 7.5 MiB buffer a tile would
// cost its pages' first touch every time.
template <class T, class Make> class Pool {
public:
    explicit Pool(Make make) : make_(std::move(make)) {}

    T take() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                T item = std::move(free_.back());
                free_.pop_back();
                return item;
            }
        }
        return make_();
    }

    void give(T item) {
        const std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(std::move(item));
    }

private:
    Make make_;
    std::mutex mutex_;
    std::vector<T> free_;
};

template <class T, class Make> Pool<T, Make> poolOf(Make make) {
    return Pool<T, Make>(std::move(make));
}

using Compressor = std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)>;

// Fills, predicts and compresses one tile into `out`, which holds room for the worst case.
std::size_t compressTile(const TiffLayout& layout, const Tile& tile, std::int16_t* pixels,
                         libdeflate_compressor* compressor, std::uint8_t* out, std::size_t room) {
    const int side = layout.tileSize;
    const std::size_t rowValues =
        static_cast<std::size_t>(side) * static_cast<std::size_t>(layout.bands);
    const std::size_t values = rowValues * static_cast<std::size_t>(side);
    layout.levels[tile.level].fill(tile.column, tile.row, pixels);
    if (layout.predictor) {
        // Each value less the same band's value in the pixel to its left, modulo 2^16, from the
        // right so that every difference takes the original value.
        const std::size_t step = static_cast<std::size_t>(layout.bands);
        for (int y = 0; y < side; ++y) {
            auto* row =
                reinterpret_cast<std::uint16_t*>(pixels) + static_cast<std::size_t>(y) * rowValues;
            for (std::size_t i = rowValues; i-- > step;) {
                row[i] = static_cast<std::uint16_t>(row[i] - row[i - step]);
            }
        }
    }
    const std::size_t size =
        libdeflate_zlib_compress(compressor, pixels, values * sizeof(std::int16_t), out, room);
    if (size < 4) {
        throw Error("A tile could not be compressed.");
    }
    return size;
}

} // namespace

void writeTiledTiff(int fd, const TiffLayout& layout, const std::string& shownPath,
                    const Progress& progress, const Cancelled& cancelled) {
    std::vector<Directory> directories;
    for (std::size_t level = 0; level < layout.levels.size(); ++level) {
        directories.push_back(directoryOf(layout, level));
    }
    const std::string note = layout.cloudOptimized ? structuralNote() : std::string();
    const std::size_t firstDirectory = (8 + note.size() + 1) / 2 * 2;
    std::size_t dataStart = firstDirectory;
    for (const Directory& directory : directories) {
        dataStart += directory.size();
    }

    // The tiles in the file's order: the smallest overview first when cloud optimized.
    std::vector<Tile> tiles;
    for (std::size_t n = 0; n < layout.levels.size(); ++n) {
        const std::size_t level = layout.cloudOptimized ? layout.levels.size() - 1 - n : n;
        const TiffLevel& image = layout.levels[level];
        for (int row = 0; row * layout.tileSize < image.height; ++row) {
            for (int column = 0; column * layout.tileSize < image.width; ++column) {
                tiles.push_back({level, column, row});
            }
        }
    }

    TileWriter writer(fd, shownPath, dataStart, layout.cloudOptimized, tiles.size());
    const std::size_t tileValues = static_cast<std::size_t>(layout.tileSize) *
                                   static_cast<std::size_t>(layout.tileSize) *
                                   static_cast<std::size_t>(layout.bands);
    auto pixels = poolOf<std::unique_ptr<std::int16_t[]>>(
        [tileValues] { return std::unique_ptr<std::int16_t[]>(new std::int16_t[tileValues]); });
    auto compressors = poolOf<Compressor>([] {
        Compressor compressor(libdeflate_alloc_compressor(DeflateLevel),
                              &libdeflate_free_compressor);
        if (!compressor) {
            throw std::bad_alloc();
        }
        return compressor;
    });
    const std::size_t room = libdeflate_zlib_compress_bound(nullptr, tileValues * 2);
    // Left uninitialised: the pages that compressed data never reaches are never touched, and so
    // take no memory.
    auto spaces = poolOf<std::unique_ptr<std::uint8_t[]>>(
        [room] { return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[room]); });
    const std::thread::id caller = std::this_thread::get_id();
    forEachPiece(tiles.size(), [&](std::size_t index) {
        try {
            if (std::this_thread::get_id() == caller) {
                if (progress) {
                    progress(static_cast<double>(writer.written()) /
                             static_cast<double>(tiles.size()));
                }
                if (cancelled && cancelled()) {
                    throw Error("The export to \"" + displayPath(shownPath) + "\" was cancelled.");
                }
            }
            if (!writer.waitForTurn(index)) {
                return;
            }
            std::unique_ptr<std::int16_t[]> tile = pixels.take();
            Compressor compressor = compressors.take();
            std::unique_ptr<std::uint8_t[]> space = spaces.take();
            const std::size_t size =
                compressTile(layout, tiles[index], tile.get(), compressor.get(), space.get(), room);
            // Only the compressed bytes wait for their turn, not the room for the worst case.
            Compressed out{std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size]), size};
            std::memcpy(out.bytes.get(), space.get(), size);
            pixels.give(std::move(tile));
            compressors.give(std::move(compressor));
            spaces.give(std::move(space));
            writer.deliver(index, std::move(out));
        } catch (...) {
            writer.stop();
            throw;
        }
    });

    // Every tile is in place: the directories can now say where.
    std::vector<std::size_t> firstTileOf(layout.levels.size());
    for (std::size_t i = tiles.size(); i-- > 0;) {
        firstTileOf[tiles[i].level] = i;
    }
    std::vector<std::uint8_t> head{'I', 'I', 42, 0};
    put32(head, static_cast<std::uint32_t>(firstDirectory));
    head.insert(head.end(), note.begin(), note.end());
    head.resize(firstDirectory, 0);
    for (std::size_t level = 0; level < directories.size(); ++level) {
        Directory& directory = directories[level];
        const std::size_t count = directory.fields[directory.offsetsField].count;
        for (std::size_t t = 0; t < count; ++t) {
            const std::size_t index = firstTileOf[level] + t;
            if (writer.offset(index) + writer.size(index) > UINT32_MAX) {
                throw cannot("write", shownPath,
                             "the file would pass the 4 GiB that a TIFF can address");
            }
            setLong(directory.fields[directory.offsetsField], t,
                    static_cast<std::uint32_t>(writer.offset(index)));
            setLong(directory.fields[directory.countsField], t,
                    static_cast<std::uint32_t>(writer.size(index)));
        }
        const bool last = level + 1 == directories.size();
        const std::size_t next = head.size() + directory.size();
        directory.write(head, last ? 0 : static_cast<std::uint32_t>(next));
    }
    writer.writeAt(head.data(), head.size(), 0);
    if (progress) {
        progress(1.0);
    }
}

} // namespace morvelin
