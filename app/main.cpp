#include "app/Form1.h"
#include "app/Globals.h"
#include "app/StartupFiles.h"
#include "app/TerrainPicture.h"
#include "app/ViewerExtras.h"
#include "base/OutputFile.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <algorithm>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    morvelin::guardOutputs();
    morvelin::returnLargeBlocksToTheSystem();
    QApplication application(argc, argv);
    QApplication::setApplicationName(morvelin::globals::ApplicationTitle);
    // The icon the package installs into the desktop's icon theme; none when run from the build.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("morvelin")));
    morvelin::TForm1 Form1;
    new morvelin::ViewerExtras(Form1, morvelin::globals::CellGrid, morvelin::globals::WorkBitmap);
    Form1.show();
    // Files named on the command line open once the window is up, as if chosen in its dialog;
    // Qt has already taken its own options out of the arguments. The names stay the bytes the
    // system gave: one that is not UTF-8 would not survive a trip through text.
    const std::vector<std::string> files(argv + std::min(argc, 1), argv + argc);
    QTimer::singleShot(0, &Form1, [&Form1, files] { morvelin::openFiles(Form1, files); });
    return QApplication::exec();
}
