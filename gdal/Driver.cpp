/*
 * Builds and registers the GDAL driver for the tiles. It declares a raster format with virtual
 * I/O, the dat extension, its open and creation options and the source types it copies from. It
 * routes identify and open to TileDataset and create-copy to createCopy.
 */
#include "gdal/Driver.h"

#include "gdal/TileDataset.h"

#include <gdal_priv.h>

namespace morvelin::driver {

namespace {

// The XML lists GDAL shows to users. Each description is the help text of an option.
constexpr const char* OpenOptions =
    "<OpenOptionList>"
    "  <Option name='CELL_SIZE' type='float' default='1' description='Side of a cell in map "
    "units; the tile X_Y is placed with its north-west corner at (X * 2048 * S, -Y * 2048 * S)'/>"
    "  <Option name='ORIGIN' type='string' description='Map coordinates X,Y of the north-west "
    "corner instead of the place given by the map name'/>"
    "  <Option name='CRS' type='string' description='A coordinate reference system as "
    "SetFromUserInput takes it (EPSG:25832, WKT or a file holding WKT); no network look-ups'/>"
    "</OpenOptionList>";

constexpr const char* CreationOptions =
    "<CreationOptionList>"
    "  <Option name='LAYER10_BAND' type='int' description='The band that fills layer 10, such "
    "as a water surface; band 1 always fills layer 1'/>"
    "</CreationOptionList>";

} // namespace

void registerDriver() {
    // A plugin is built against one major.minor version of GDAL and must not run in another.
    if (!GDAL_CHECK_VERSION(DriverName)) {
        // A GDAL of a different version gets no driver at all.
        return;
    }
    // A second call finds the name already taken and returns, so the driver is never registered
    // twice.
    if (GDALGetDriverByName(DriverName) != nullptr) {
        return;
    }
    auto* driver = new GDALDriver();
    driver->SetDescription(DriverName);
    driver->SetMetadataItem(GDAL_DCAP_RASTER, "YES");
    driver->SetMetadataItem(GDAL_DMD_LONGNAME, "Morvelin DAT terrain tile");
    driver->SetMetadataItem(GDAL_DMD_EXTENSION, "dat");
    driver->SetMetadataItem(GDAL_DCAP_VIRTUALIO, "YES");
    driver->SetMetadataItem(GDAL_DMD_OPENOPTIONLIST, OpenOptions);
    driver->SetMetadataItem(GDAL_DCAP_CREATECOPY, "YES");
    driver->SetMetadataItem(GDAL_DMD_CREATIONOPTIONLIST, CreationOptions);
    // These are the band types the copy converts from. UInt32 and the float types are read as
    // doubles.
    driver->SetMetadataItem(GDAL_DMD_CREATIONDATATYPES,
                            "Byte Int16 UInt16 Int32 UInt32 Float32 Float64");
    driver->pfnIdentify = TileDataset::Identify;
    driver->pfnOpen = TileDataset::Open;
    driver->pfnCreateCopy = createCopy;
    // The driver manager owns the driver from here on.
    GetGDALDriverManager()->RegisterDriver(driver);
}

} // namespace morvelin::driver
