#pragma once

#include "dat/DatReader.h"
#include "grid/CellGrid.h"
#include "views/Picture.h"

#include <QString>

// Program-wide state: each object lives for the whole run, and the window's handlers share
// state only through these and the contents of the controls.
namespace morvelin::globals {

extern morvelin::CellGrid& CellGrid;
extern Picture WorkBitmap;
extern Picture ImportBitmap;
extern morvelin::TDatHeader TDatHeader;
extern QString DatFileName;
extern DatFile DatHandle;

// The application title: the task bar's name for the program and the caption of error boxes.
inline const QString ApplicationTitle = QStringLiteral("Morvelin");

} // namespace morvelin::globals
