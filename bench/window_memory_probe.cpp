// Opens a DAT file in the real window (offscreen), draws a plan view and a profile, and prints
// the process's peak resident memory in kilobytes.

#include "app/ErrorBox.h"
#include "app/Form1.h"
#include "app/OpenDialog.h"

#include <QApplication>
#include <QLineEdit>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv) {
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
    form.show();
    form.Button1Click();
    form.Button6Click();
    form.Edit1->setText("1000");
    form.Button5Click();
    QApplication::processEvents();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
    return failures == 0 ? 0 : 1;
}
