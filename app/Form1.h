#pragma once

#include "app/DrawnView.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace morvelin {

class ImageControl;
class LogPane;
class OpenDialog;

// The main window. Each handler is a few lines that hand the work to the core and show the
// result; an error that leaves a handler goes to the default error box.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QPushButton* Button1;
    OpenDialog* OpenDialog1;
    ImageControl* Image1;
    LogPane* Memo1;
    QPushButton* Button3;
    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* Button5;
    QPushButton* Button6;
    QPushButton* Button7;

    void Button1Click();
    void Image1MouseMove(int x, int y);
    void FormCreate();
    void Button3Click();
    void readdats();
    void drawns(int n);
    void drawwe(int n);
    void drawgr(int n);
    void Button5Click();
    void Button6Click();
    void Button7Click();

signals:
    // After each hand-over, what the view now shows; after each load, that the grid changed and
    // now holds the tile at `path`. The tool windows around the fixed controls follow these.
    void viewDrawn(morvelin::DrawnView view);
    void tileLoaded(QString path);
    // Before each load, while the grid still holds the tile before: work that reads the grid
    // on another thread has to end first.
    void tileLoading();

private:
    void viewCommand(void (TForm1::*drawing)(int));
    void handOver();
    void log(const std::vector<std::string>& lines);
};

} // namespace morvelin
