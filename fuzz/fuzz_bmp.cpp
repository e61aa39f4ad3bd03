// Feeds arbitrary bytes to the picture import as a BMP file, through the same loader as "Open
// BMP". A picture that loads must be the top-left part that is shown, at most 256 x 256 pixels,
// and every pixel a colour value.
//
// A compressed file may claim a picture of 128 MB in a few bytes, and under AddressSanitizer
// setting aside that much costs tens of milliseconds; the fuzzer finds such claims at once and
// would then spend its time there. It lets compressed files claim 4 MB: the same checks, on a
// smaller number.

#include "base/Error.h"
#include "fuzz/MemoryFile.h"
#include "pictures/PictureFiles.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file;
    try {
        morvelin::BmpLimits limits;
        limits.compressedMb = 4;
        const morvelin::Picture picture = morvelin::loadBmp(file.hold(data, size), limits);
        if (picture.width() < 1 || picture.width() > morvelin::ImportSize || picture.height() < 1 ||
            picture.height() > morvelin::ImportSize) {
            std::fprintf(stderr, "fuzz_bmp: a picture of %d x %d\n", picture.width(),
                         picture.height());
            std::abort();
        }
        for (int y = 0; y < picture.height(); ++y) {
            const std::int32_t* row = picture.row(y);
            for (int x = 0; x < picture.width(); ++x) {
                if ((row[x] & ~0xFFFFFF) != 0) {
                    std::fprintf(stderr, "fuzz_bmp: pixel %d,%d is no colour value\n", x, y);
                    std::abort();
                }
            }
        }
    } catch (const morvelin::Error&) {
        // A refused picture is a clean outcome.
    }
    return 0;
}
