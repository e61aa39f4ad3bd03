#pragma once

namespace morvelin::driver {

// Registers the MORVELIN driver with GDAL's driver manager, once; nothing when it is there
// already or when the GDAL running is not the major.minor version the driver was built for.
// The plugin's entry point calls it (Plugin.cpp); tests and the fuzzer, which link the driver's
// code, call it themselves.
void registerDriver();

} // namespace morvelin::driver
