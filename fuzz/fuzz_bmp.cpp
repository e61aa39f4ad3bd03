// Feeds arbitrary bytes to the picture import as a BMP file, through the same loader and the
// same allocation limit as "Open BMP", then the doubling copy.

#include "Error.h"
#include "MemoryFile.h"
#include "PictureFiles.h"
#include "Views.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file;
    static morvelin::Picture work(morvelin::WorkSize, morvelin::WorkSize);
    try {
        const morvelin::Picture picture = morvelin::loadBmp(file.hold(data, size));
        morvelin::importDoubled(picture, work);
    } catch (const morvelin::Error&) {
        // A refused picture is a clean outcome.
    }
    return 0;
}
