// Opens a DAT file in the real window (offscreen), then the terrain view, and prints the
// process's resident memory in kilobytes at three moments: after the load, once the view shows
// its first picture, and after five more layers have been drawn; then the peak before the view
// and the peak at the end. The difference is what the view costs beyond the grid.

#include "app/ErrorBox.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "app/OpenDialog.h"
#include "app/TerrainPicture.h"
#include "app/TerrainView.h"
#include "app/ToolWindows.h"
#include "app/ViewerExtras.h"

#include <QApplication>
#include <QEventLoop>
#include <QSpinBox>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// A line of /proc/self/status such as "VmRSS:", in kilobytes.
long statusKilobytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == name) {
            long kb = 0;
            status >> kb;
            return kb;
        }
    }
    return -1;
}

bool waitForPicture(morvelin::TerrainView& view) {
    for (int i = 0; i < 100 && view.isDrawing(); ++i) {
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        QObject::connect(&view, &morvelin::TerrainView::pictureShown, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QApplication::processEvents();
    return !view.isDrawing();
}

} // namespace

int main(int argc, char** argv) {
    // As the program does at start.
    morvelin::returnLargeBlocksToTheSystem();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc < 2) {
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    morvelin::OpenDialog::setChooser([path](QWidget*, const QString&) { return path; });
    int failures = 0;
    morvelin::setErrorSink([&failures](const QString&, const QString&) { ++failures; });
    morvelin::TForm1 form;
    auto* extras = new morvelin::ViewerExtras(form, morvelin::globals::CellGrid,
                                              morvelin::globals::WorkBitmap);
    form.show();
    form.Button1Click();
    QApplication::processEvents();
    const long loaded = statusKilobytes("VmRSS:");
    const long peakLoaded = statusKilobytes("VmHWM:");

    extras->tools().openTerrainView();
    morvelin::TerrainView& view = *extras->tools().terrainView();
    if (!waitForPicture(view)) {
        return 1;
    }
    const long shown = statusKilobytes("VmRSS:");
    for (const int layer : {2, 3, 10, 4, 1}) {
        view.layerBox()->setValue(layer);
        if (!waitForPicture(view)) {
            return 1;
        }
    }
    const long again = statusKilobytes("VmRSS:");
    std::printf("%ld %ld %ld %ld %ld\n", loaded, shown, again, peakLoaded,
                statusKilobytes("VmHWM:"));
    return failures == 0 ? 0 : 1;
}
