#include "app/Globals.h"

namespace morvelin::globals {

namespace {
morvelin::CellGrid grid;
} // namespace

morvelin::CellGrid& CellGrid = grid;
Picture WorkBitmap;
Picture ImportBitmap;
morvelin::TDatHeader TDatHeader;
QString DatFileName;
DatFile DatHandle;

} // namespace morvelin::globals
