/*
 * Turns command arguments into placed tiles. For each file, scanWorld reads the size through fstat
 * and the header through one shared DatFile reader that is fed only the header's bytes. A file is
 * kept only when its size fits a whole tile with the header's counts, and every other file becomes
 * a warning. planWorld then sorts the kept tiles, rejects repeated map names and bounds the
 * rectangle.
 */
#include "world/WorldTiles.h"

#include "base/Error.h"
#include "base/InputFile.h"
#include "base/Text.h"
#include "reports/Batch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace morvelin {

namespace {

// Closes a descriptor however the scan of its file ends.
class Descriptor {
public:
    // Takes ownership of the descriptor; with copying deleted, it is closed exactly once.
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

[[noreturn]] void cannotRead(const std::string& path, int error) {
    throw cannot("read", path, std::strerror(error));
}

// The header through the one reader, handed the first bytes of the file only: the reader's own
// reads would take a quarter of a megabyte of each file.
TDatHeader headerOf(DatFile& reader, const std::string& path, int fd) {
    off_t offset = 0;
    // The offset counts bytes handed over so far, and the request is capped at HeaderSize minus
    // that. Once the header is delivered, wanted is 0 and the callback returns 0 as end of file
    // without calling pread. A negative pread result is passed on unchanged as a failed read.
    reader.open([fd, &offset](std::uint8_t* into, std::size_t most) -> std::ptrdiff_t {
        const std::size_t wanted =
            std::min(most, dat::HeaderSize - static_cast<std::size_t>(offset));
        const ssize_t got = wanted == 0 ? 0 : ::pread(fd, into, wanted, offset);
        if (got > 0) {
            offset += got;
        }
        return got;
    });
    const TDatHeader header = readHeaderFields(reader);
    reader.close();
    // Read failures come back as the reader's failure text, checked only after close, rather than
    // as exceptions.
    if (!reader.failure().empty()) {
        throw cannot("read", path, reader.failure());
    }
    return header;
}

} // namespace

std::string mapNameText(const MapPosition& at) {
    return decimal(at.column) + "_" + decimal(at.row);
}

WorldScan scanWorld(const std::vector<std::string>& arguments) {
    WorldScan scan;
    // One reader serves every file, each open matched by the close in headerOf.
    DatFile reader;
    for (const TileEntry& entry : expandTiles(arguments)) {
        if (!entry.error.empty()) {
            throw Error(entry.error);
        }
        // Holding the descriptor here closes the file even when fstat or headerOf throws.
        const Descriptor file(openRegularFile(entry.path));
        struct stat info {};
        if (fstat(file.fd(), &info) != 0) {
            cannotRead(entry.path, errno);
        }
        const auto size = static_cast<std::uint64_t>(info.st_size);
        const TDatHeader header = headerOf(reader, entry.path, file.fd());
        const std::optional<std::uint64_t> whole = wholeTileSize(header);
        const std::string skipped = "Warning: skipped " + quotedPath(entry.path) + ": ";
        if (!whole) {
            scan.warnings.push_back(skipped + "its header's counts fit no tile.");
        } else if (!sizeMatchesHeader(header, size)) {
            scan.warnings.push_back(skipped + "a whole tile with its header's counts takes " +
                                    decimal(static_cast<std::int64_t>(*whole)) +
                                    " bytes, the file " + decimal(static_cast<std::int64_t>(size)) +
                                    ".");
        } else {
            scan.tiles.push_back({entry.path, header, mapPosition(header)});
        }
    }
    return scan;
}

WorldPlan planWorld(std::vector<WorldTile> tiles) {
    if (tiles.empty()) {
        throw Error("No tile to place: the files given hold no whole tile.");
    }
    // Stable, so that of two tiles with one map name the first found is named first.
    std::stable_sort(tiles.begin(), tiles.end(), [](const WorldTile& a, const WorldTile& b) {
        return a.at.row != b.at.row ? a.at.row < b.at.row : a.at.column < b.at.column;
    });
    WorldPlan plan;
    // The bounds start past their extremes, so the first tile sets all four; no column or row
    // reaches WorldSide.
    int west = WorldSide;
    int north = WorldSide;
    int east = 0;
    int south = 0;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const MapPosition& at = tiles[i].at;
        // After the sort, tiles with one map name are adjacent, so comparing each tile with the
        // one before finds every repeat.
        if (i > 0 && at.row == tiles[i - 1].at.row && at.column == tiles[i - 1].at.column) {
            throw Error(quotedPath(tiles[i - 1].path) + " and " + quotedPath(tiles[i].path) +
                        " are both tile " + mapNameText(at) +
                        ": a world holds one tile of each map name.");
        }
        west = std::min(west, at.column);
        north = std::min(north, at.row);
        east = std::max(east, at.column);
        south = std::max(south, at.row);
    }
    plan.column = west;
    plan.row = north;
    // The bounds are inclusive: columns 3 to 5 give 5 - 3 + 1 = 3 columns.
    plan.columns = east - west + 1;
    plan.rows = south - north + 1;
    plan.tiles = std::move(tiles);
    return plan;
}

} // namespace morvelin
