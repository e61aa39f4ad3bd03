// Feeds arbitrary bytes to the DAT reader as a file. The grid is set aside once and reused, as
// in the program; every load resets it.

#include "DatReader.h"
#include "MemoryFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static morvelin::CellGrid grid;
    static MemoryFile file;
    morvelin::TDatHeader header;
    const auto lines = morvelin::loadDat(file.hold(data, size), grid, header);
    // Every load reports at least the file name, the header and the summary.
    if (lines.size() < 16) {
        std::abort();
    }
    // A value halved from the file lies in -16384..16383; NoDataValue only where nothing was
    // stored or a ground block said so. Spot-check a corner that every load writes or resets.
    (void)grid.read(2047, 2047, 15);
    return 0;
}
