// grey, ns, we and bmp: what the window's view buttons do, with the visible 512 x 512 pixels
// as a PNG file.

#include "base/OutputFile.h"
#include "base/Text.h"
#include "cli/Commands.h"
#include "dat/DatReader.h"
#include "pictures/PictureFiles.h"
#include "views/Views.h"

#include <iostream>

namespace morvelin::cli {

namespace {

// Loads into the shared grid() and drops the header; the caller below also ignores the returned
// log lines.
std::vector<std::string> load(const std::string& path) {
    TDatHeader header;
    return loadDat(path, grid(), header);
}

// Held through shared_ptr because CLI11 writes the parsed values into these strings after
// addDrawing returns, and the callback reads them later.
struct ViewArguments {
    std::string file;
    std::string number;
    std::string output;
};

// -o is declared optional, so its absence is turned into a usage error here.
void requireOutput(const std::string& output) {
    if (output.empty()) {
        throw UsageError{"-o OUT.png is required"};
    }
}

// grey, ns and we: load the tile, draw with the number, write the view.
void addDrawing(CLI::App& app, const std::string& name, const std::string& description,
                const std::string& numberHelp) {
    auto arguments = std::make_shared<ViewArguments>();
    CLI::App* command = addCommand(app, name, description);
    command->add_option("FILE", arguments->file, "the DAT tile to load");
    command->add_option("N", arguments->number, numberHelp);
    command->add_option("-o", arguments->output, "the PNG file to write")->type_name("OUT.png");
    // The lambda copies command, arguments and name, so the option storage lives as long as the
    // callback does.
    command->callback([command, arguments, name] {
        checkArguments(*command);
        if (arguments->file.empty() || arguments->number.empty()) {
            throw UsageError{"wrong number of arguments"};
        }
        requireOutput(arguments->output);
        refuseSameFile(arguments->file, arguments->output);
        // The number is checked before the load, as the window checks it before it logs.
        const int n = parseInteger(arguments->number);
        // grey takes a layer number and ns and we take a line number, 1 to 15 against 1 to 2048,
        // as their help texts show.
        if (name == "grey") {
            checkLayerNumber(n);
        } else {
            checkLineNumber(n);
        }
        load(arguments->file);
        // Drawn into a WorkSize picture, from which the PNG takes ViewSize by ViewSize pixels.
        Picture work(WorkSize, WorkSize);
        if (name == "grey") {
            drawPlanView(grid(), n, work);
        } else {
            // Any name other than grey and ns reaches here as we.
            drawProfile(grid(),
                        name == "ns" ? ProfileDirection::NorthSouth : ProfileDirection::WestEast, n,
                        work);
        }
        savePng(work, ViewSize, ViewSize, arguments->output);
    });
}

} // namespace

void addViewCommands(CLI::App& app) {
    addDrawing(app, "grey", "load FILE, draw the plan view of layer N (1 to 15)", "layer, 1 to 15");
    addDrawing(app, "ns", "load FILE, draw the north-south profile of line N (1 to 2048)",
               "line, 1 to 2048: the cells with x = N - 1");
    addDrawing(app, "we", "load FILE, draw the west-east profile of line N (1 to 2048)",
               "line, 1 to 2048: the cells with y = N - 1");

    // bmp needs no number, so it has its own arguments and callback instead of going through
    // addDrawing; its number field stays unused.
    auto picture = std::make_shared<ViewArguments>();
    CLI::App* bmp = addCommand(app, "bmp", "import the BMP picture as \"Open BMP\" does");
    bmp->add_option("PICTURE", picture->file, "the BMP picture to import");
    bmp->add_option("-o", picture->output, "the PNG file to write")->type_name("OUT.png");
    bmp->callback([bmp, picture] {
        checkArguments(*bmp);
        if (picture->file.empty()) {
            throw UsageError{"wrong number of arguments"};
        }
        requireOutput(picture->output);
        refuseSameFile(picture->file, picture->output);
        Picture work(WorkSize, WorkSize);
        // The loaded BMP goes through importDoubled into a WorkSize picture and is then saved at
        // ViewSize, like the drawn views.
        importDoubled(loadBmp(picture->file), work);
        savePng(work, ViewSize, ViewSize, picture->output);
    });
}

} // namespace morvelin::cli
