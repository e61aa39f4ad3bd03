// Feeds arbitrary bytes to the DAT reader. The grid and the reader are set aside once and
// reused, as in the program. Every input is held against the plain word-by-word reader of the
// tests: the whole report (header lines, counts, every warning with its offsets) must be the
// same, every value it stores must be in the grid, every other layer from 1 to 10 of the blocks
// the load reached must be NoDataValue, and so must every block past the load's extent that an
// earlier load reached. The decode that only counts must give the same report.

#include "dat/DatReader.h"
#include "fuzz/MemoryFile.h"
#include "tests/ReferenceDecoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using morvelin::CellGrid;
namespace dat = morvelin::dat;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_dat: %s\n", what);
    std::abort();
}

bool blockIsReset(const CellGrid& grid, int block) {
    const dat::BlockOrigin o = dat::blockOrigin(block);
    for (int i = 0; i < dat::CellsPerBlock; ++i) {
        const std::int16_t* cell = grid.cell(o.x0 + dat::cellDx(i), o.y0 + dat::cellDy(i));
        for (int layer = 0; layer < CellGrid::ResetLayers; ++layer) {
            if (cell[layer] != CellGrid::NoDataValue) {
                return false;
            }
        }
    }
    return true;
}

// Hands `reader` the input in pieces of `piece` bytes, as a pipe may give them.
void openInPieces(morvelin::DatFile& reader, const std::uint8_t* data, std::size_t size,
                  std::size_t piece) {
    reader.open(
        [data, size, piece, given = std::size_t{0}](std::uint8_t* into, std::size_t most) mutable {
            const std::size_t n = std::min({piece, most, size - given});
            if (n > 0) {
                std::memcpy(into, data + given, n);
            }
            given += n;
            return static_cast<std::ptrdiff_t>(n);
        });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CellGrid grid;
    static morvelin::DatFile reader;
    static MemoryFile file;
    // For each cell of the blocks reached, the layers the reference stored into.
    static std::vector<std::uint16_t> stored(std::size_t{CellGrid::BlockCount} * 64);
    static int previousExtent = CellGrid::BlockCount;

    // Once as a file, the way a user's file is read, and once handed over in pieces of an odd
    // size from 1 to 255 bytes, as a pipe may give them: then words and runs of words cross the
    // edge of what one read gave, which from a file happens only past 256 KiB.
    morvelin::TDatHeader header;
    const std::string path = file.hold(data, size);
    const std::vector<std::string> lines = morvelin::loadDat(reader, path, grid, header);
    openInPieces(reader, data, size, 1 + 2 * (size % 128));
    std::vector<std::string> pieces = morvelin::readHeader(reader, header);
    const std::vector<std::string> body = morvelin::readBody(reader, grid);
    pieces.insert(pieces.end(), body.begin(), body.end());

    // A third time through the decode that stores nothing, in pieces of another odd size: the
    // report of a load.
    openInPieces(reader, data, size, 1 + 2 * ((size / 128) % 128));
    std::vector<std::string> counted = morvelin::readHeader(reader, header);
    const std::vector<std::string> counts = morvelin::countBody(reader);
    counted.insert(counted.end(), counts.begin(), counts.end());

    const std::vector<std::uint8_t> bytes(data, data + size);
    std::size_t touched = 0;
    const morvelin::test::ReferenceLoad reference =
        morvelin::test::referenceLoad(bytes, [&](int block, int i, int layer, std::int16_t value) {
            const dat::BlockOrigin o = dat::blockOrigin(block);
            if (grid.read(o.x0 + dat::cellDx(i), o.y0 + dat::cellDy(i), layer) != value) {
                fail("a stored value differs from the word-by-word reading");
            }
            const std::size_t c =
                static_cast<std::size_t>(block) * 64 + static_cast<std::size_t>(i);
            if (c >= touched) {
                std::memset(stored.data() + touched, 0, (c + 1 - touched) * sizeof stored[0]);
                touched = c + 1;
            }
            stored[c] |= static_cast<std::uint16_t>(1u << layer);
        });

    if (lines.empty() || lines[0] != morvelin::fileNameLine(path) ||
        std::vector<std::string>(lines.begin() + 1, lines.end()) != reference.lines) {
        fail("the report differs from the word-by-word reading");
    }
    if (pieces != reference.lines) {
        fail("the report of the bytes read in pieces differs from the word-by-word reading");
    }
    if (counted != reference.lines) {
        fail("the report of the decode that only counts differs from the word-by-word reading");
    }
    if (grid.extent() != reference.blocks) {
        fail("the grid's extent is not the number of blocks reached");
    }
    const std::size_t reached = static_cast<std::size_t>(reference.blocks) * 64;
    if (touched < reached) {
        std::memset(stored.data() + touched, 0, (reached - touched) * sizeof stored[0]);
    }
    for (std::size_t c = 0; c < reached; ++c) {
        const dat::BlockOrigin o = dat::blockOrigin(static_cast<int>(c / 64));
        const int i = static_cast<int>(c % 64);
        const std::int16_t* cell = grid.cell(o.x0 + dat::cellDx(i), o.y0 + dat::cellDy(i));
        for (int layer = 1; layer <= CellGrid::ResetLayers; ++layer) {
            if ((stored[c] & (1u << layer)) == 0 && cell[layer - 1] != CellGrid::NoDataValue) {
                fail("a layer the file did not fill is not NoDataValue");
            }
        }
    }
    // Past the extent: the blocks this load had to reset, and the tile's last block.
    for (int block = reference.blocks; block < previousExtent; ++block) {
        if (!blockIsReset(grid, block)) {
            fail("a block past the load's extent is not reset");
        }
    }
    if (reference.blocks < CellGrid::BlockCount && !blockIsReset(grid, CellGrid::BlockCount - 1)) {
        fail("the tile's last block is not reset");
    }
    previousExtent = reference.blocks;
    return 0;
}
