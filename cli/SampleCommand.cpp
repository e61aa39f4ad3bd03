/*
 * Implements sample. setup checks that OUT is given and that --map does not come with an OUT
 * ending in .bmp. run parses the seed and the map name, then writes one of three things: a BMP
 * picture through saveSamplePicture, a tile of the seed's world when a map position is given, or a
 * lone sample tile. The seed defaults to 1, and an existing OUT is kept unless --force is given.
 */
#include "cli/SampleCommand.h"

#include "base/Error.h"
#include "base/OutputFile.h"
#include "base/Text.h"
#include "cli/Options.h"
#include "dat/SampleTile.h"
#include "dat/TilePlacement.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace morvelin::cli {

namespace {

// "X_Y", each a number from 0 to 255.
MapPosition parseMapName(const std::string& text) {
    // The text is split at its first underscore; with no underscore both numbers are -1, which the
    // range check below refuses. For example, "12_7" gives column 12 and row 7, while "12_07a" is
    // refused.
    const std::size_t cut = text.find('_');
    const auto number = [](const std::string& part) {
        // Allowing at most three digits and no sign keeps std::stoi from throwing. "0255" has four
        // digits and is refused, while "255" passes.
        const bool digits = !part.empty() && part.size() <= 3 &&
                            part.find_first_not_of("0123456789") == std::string::npos;
        return digits ? std::stoi(part) : -1;
    };
    const int column = cut == std::string::npos ? -1 : number(text.substr(0, cut));
    const int row = cut == std::string::npos ? -1 : number(text.substr(cut + 1));
    if (column < 0 || column > 255 || row < 0 || row > 255) {
        throw Error("A map name is X_Y, two numbers from 0 to 255, not \"" + displayPath(text) +
                    "\".");
    }
    return {column, row};
}

} // namespace

void SampleCommand::addOptions(CLI::App& command) {
    command.add_option("OUT", output_,
                       std::string("the tile (.dat) or picture (.bmp) to write; ") +
                           existingFileHelp(Existing::Keep));
    command.add_option("--seed", seed_, "the same seed always gives the same bytes")
        ->type_name("S");
    command
        .add_option("--map", map_,
                    "make tile X_Y of the seed's world: its header names it X_Y, and tiles of one "
                    "seed with neighbouring map names meet without a seam")
        ->type_name("X_Y");
    command.add_flag("--force", force_, "replace OUT if it exists");
}

void SampleCommand::setup() {
    if (output_.empty()) {
        throw UsageError("wrong number of arguments");
    }
    // --map only shapes a tile, so a .bmp OUT with it is a usage error.
    if (!map_.empty() && endsWith(output_, ".bmp")) {
        throw UsageError("--map names a tile: it does not go with a picture, OUT.bmp");
    }
}

int SampleCommand::run() {
    // With no --seed the seed is 1. The int is cast to std::uint32_t below, so -1 becomes
    // 4294967295.
    const int seed = seed_.empty() ? 1 : parseInteger(seed_);
    std::optional<MapPosition> map;
    if (!map_.empty()) {
        map = parseMapName(map_);
    }
    const std::string& out = output_;
    // A sample is made up, and the file in its place may be anyone's tile or picture.
    const Existing existing = force_ ? Existing::Replace : Existing::Keep;
    // This runs before any tile or picture is made; `existing` is still passed on to the writer.
    refuseToReplace(out, force_);
    // .bmp in any case of letters, as everywhere else a name's ending picks the format.
    std::string ending = out.size() > 4 ? out.substr(out.size() - 4) : std::string();
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ending == ".bmp") {
        saveSamplePicture(*this, static_cast<std::uint32_t>(seed), out, existing);
    } else if (map) {
        writeFileAtomically(
            out, makeWorldSampleTile(static_cast<std::uint32_t>(seed), map->column, map->row),
            existing);
    } else {
        writeFileAtomically(out, makeSampleTile(static_cast<std::uint32_t>(seed)), existing);
    }
    return SuccessStatus;
}

} // namespace morvelin::cli
