#pragma once

// morvelin-cli run through the shell, as GDAL's tools are run beside it (tests/geo/GeoTools.h).

#include "tests/geo/GeoTools.h"

#include <string>

namespace morvelin::test {

inline Ran cliLine(const std::string& arguments) {
    return run(quote(MORVELIN_CLI) + " " + arguments);
}

} // namespace morvelin::test
