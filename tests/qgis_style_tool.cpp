// Writes the QGIS style that Morvelin makes for a ramp and a band, for the QGIS check:
//   qgis_style_tool OUT.qml terrain|grey|RAMPFILE BAND BANDCOUNT [LOW HIGH]

#include "views/QgisStyle.h"

#include <exception>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    using namespace morvelin;
    if (argc != 5 && argc != 7) {
        std::cerr << "usage: qgis_style_tool OUT.qml terrain|grey|RAMPFILE BAND BANDCOUNT "
                     "[LOW HIGH]\n";
        return 2;
    }
    try {
        const std::string ramp = argv[2];
        QgisStyleOptions options;
        options.band = std::stoi(argv[3]);
        options.bandCount = std::stoi(argv[4]);
        if (argc == 7) {
            options.range = ValueRange{std::stoi(argv[5]), std::stoi(argv[6])};
        }
        const std::string style = qgisStyle(ramp == "terrain" ? Ramp::terrain()
                                            : ramp == "grey"  ? Ramp::grey()
                                                              : Ramp::load(ramp),
                                            options);
        std::ofstream(argv[1], std::ios::binary) << style;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 0;
}
