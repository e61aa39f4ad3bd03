// The plugin's entry point: GDAL loads gdal_MORVELIN.so from its plugin folder and calls the
// function named after the file.

#include "gdal/Driver.h"

extern "C" __attribute__((visibility("default"))) void GDALRegister_MORVELIN();

void GDALRegister_MORVELIN() {
    morvelin::driver::registerDriver();
}
