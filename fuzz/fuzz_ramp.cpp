// Feeds arbitrary bytes to the colour ramp reader as a gdaldem color-relief file, through the
// same load as render --ramp FILE, and lays the ramp over a range of values that the first
// bytes choose. A ramp that loads must colour every value of the range, each channel between
// the lowest and the highest that its stops give that channel, as blending never leaves them.

#include "base/Error.h"
#include "fuzz/MemoryFile.h"
#include "views/Ramp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file;
    if (size < 4) {
        return 0;
    }
    // A layer's lowest value and a span of at most 1023 above it.
    const int low = static_cast<std::int16_t>(data[0] | (data[1] << 8));
    const int high = std::min(32767, low + ((data[2] | (data[3] << 8)) & 0x3FF));
    try {
        const morvelin::Ramp ramp = morvelin::Ramp::load(file.hold(data + 4, size - 4));
        const auto& stops = ramp.stops();
        if (stops.empty()) {
            std::fprintf(stderr, "fuzz_ramp: a ramp without stops loaded\n");
            std::abort();
        }
        morvelin::Rgba least{255, 255, 255, 255};
        morvelin::Rgba most{0, 0, 0, 0};
        for (const morvelin::Ramp::Stop& stop : stops) {
            const std::uint8_t* c = &stop.colour.r;
            for (int k = 0; k < 4; ++k) {
                (&least.r)[k] = std::min((&least.r)[k], c[k]);
                (&most.r)[k] = std::max((&most.r)[k], c[k]);
            }
        }
        const std::vector<morvelin::Rgba> colours = ramp.colours(low, high);
        if (colours.size() != static_cast<std::size_t>(high - low + 1)) {
            std::fprintf(stderr, "fuzz_ramp: %zu colours for %d values\n", colours.size(),
                         high - low + 1);
            std::abort();
        }
        for (const morvelin::Rgba& colour : colours) {
            for (int k = 0; k < 4; ++k) {
                const std::uint8_t v = (&colour.r)[k];
                if (v < (&least.r)[k] || v > (&most.r)[k]) {
                    std::fprintf(stderr, "fuzz_ramp: channel %d is %d, outside %d..%d\n", k, v,
                                 (&least.r)[k], (&most.r)[k]);
                    std::abort();
                }
            }
        }
    } catch (const morvelin::Error&) {
        // A refused file is a clean outcome.
    }
    return 0;
}
