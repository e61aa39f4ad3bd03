# Installing like a desktop program: both programs (and the command line's two helpers), the GDAL
# plugin, a menu entry, an icon and the README; and a Debian package of all that through CPack
# (cpack -G DEB in the build folder).
include(GNUInstallDirs)

install(TARGETS morvelin morvelin-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# morvelin-cli hands export and import over to the first, which links GDAL, and the commands that
# read or write pictures through Qt to the second; it finds them by its own path, as
# ../libexec/morvelin/ from the programs' folder.
install(TARGETS morvelin-cli-gdal morvelin-cli-qt RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/morvelin)
# The GDAL plugin goes where Debian's GDAL looks for plugins, lib/<multiarch>/gdalplugins under
# the prefix: /usr for the package, so that GDAL's programs, QGIS and rasterio open tiles with
# no setting. Under another prefix GDAL does not look there by itself: GDAL_DRIVER_PATH names it.
if(CMAKE_LIBRARY_ARCHITECTURE)
    set(gdalPluginDefault lib/${CMAKE_LIBRARY_ARCHITECTURE}/gdalplugins)
else()
    set(gdalPluginDefault lib/gdalplugins)
endif()
set(MORVELIN_GDAL_PLUGIN_DIR ${gdalPluginDefault} CACHE STRING
    "Folder under the install prefix for the GDAL plugin gdal_MORVELIN.so")
install(TARGETS gdal_MORVELIN LIBRARY DESTINATION ${MORVELIN_GDAL_PLUGIN_DIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/morvelin.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/morvelin.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/morvelin.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/morvelin)
# Debian keeps a package's licence as its copyright file, in a folder named as the package.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/morvelin
    RENAME copyright)

set(CPACK_PACKAGE_NAME morvelin)
set(CPACK_PACKAGE_VENDOR "The Morvelin developers")
set(CPACK_PACKAGE_CONTACT "The Morvelin developers <morvelin@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for DAT terrain tiles, with a command-line twin")
set(CPACK_PACKAGE_DESCRIPTION
    "Morvelin reads DAT terrain tiles of 2048 x 2048 cells with up to 15 layers, draws grey plan
views and profiles, shows the values of the cell under the pointer, plots profiles and saves
what it shows. morvelin-cli does the same work from a script.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://morvelin.invalid/")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the programs link come from dpkg-shlibdeps; Qt's platform plugins, which the
# window loads at run time and no linker sees, are named by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
