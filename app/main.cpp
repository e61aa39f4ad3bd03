#include "Form1.h"
#include "Globals.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(morvelin::globals::ApplicationTitle);
    morvelin::TForm1 Form1;
    Form1.show();
    return QApplication::exec();
}
