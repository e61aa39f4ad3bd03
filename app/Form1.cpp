#include "app/Form1.h"

#include "app/ErrorBox.h"
#include "app/Globals.h"
#include "app/ImageControl.h"
#include "app/LogPane.h"
#include "app/OpenDialog.h"
#include "base/Text.h"
#include "pictures/PictureFiles.h"
#include "views/Views.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <limits>

namespace morvelin {

using globals::DatFileName;
using globals::DatHandle;
using globals::ImportBitmap;
using globals::WorkBitmap;

namespace {

// The window's outer size; the client area is that less a frame of 4 pixels at the sides and
// the bottom and a caption bar of 23 pixels.
constexpr int ClientWidth = 918 - 8;
constexpr int ClientHeight = 697 - 27;

// Runs a handler's work the way the application's default error handling does: an error ends
// the work, shows its message and leaves whatever the work had changed so far.
template <typename Work> void guarded(Work&& work) {
    try {
        work();
    } catch (const std::exception& error) {
        showError(QString::fromStdString(error.what()));
    }
}

QPushButton* button(QWidget* parent, const char* caption, int left, int top, int width) {
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setGeometry(left, top, width, 25);
    return b;
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    // "Viwer" is the window's own spelling, kept on purpose.
    setWindowTitle(QStringLiteral("Morvelin Viwer - by the Morvelin developers"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    move(500, 137);
    resize(ClientWidth, ClientHeight);

    Button1 = button(this, "Open DAT", 16, 8, 57);
    OpenDialog1 = new OpenDialog(this);
    Image1 = new ImageControl(this);
    Image1->setGeometry(296, 8, 512, 512);
    Memo1 = new LogPane(this);
    Memo1->setGeometry(8, 88, 273, 507);
    Button3 = button(this, "Open BMP", 152, 8, 65);
    Label1 = new QLabel(this);
    Label1->setGeometry(16, 613, 0, 13);
    Edit1 = new QLineEdit(QStringLiteral("1"), this);
    Edit1->setGeometry(24, 48, 49, 21);
    // The number box takes text of any length; Qt's line edit would stop at 32,767 characters.
    Edit1->setMaxLength(std::numeric_limits<int>::max());
    Button5 = button(this, "N->S", 136, 48, 57);
    Button6 = button(this, "Grey", 80, 48, 49);
    Button7 = button(this, "W->E", 200, 48, 65);

    setTabOrder(Button1, Memo1);
    setTabOrder(Memo1, Button3);
    setTabOrder(Button3, Edit1);
    setTabOrder(Edit1, Button5);
    setTabOrder(Button5, Button6);
    setTabOrder(Button6, Button7);

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
    connect(Image1, &ImageControl::mouseMoved, this, &TForm1::Image1MouseMove);

    FormCreate();
}

TForm1::~TForm1() {
    delete OpenDialog1;
}

void TForm1::FormCreate() {
    WorkBitmap = Picture(WorkSize, WorkSize);
    ImportBitmap = Picture(ImportSize, ImportSize);
}

void TForm1::log(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        Memo1->appendLine(QString::fromStdString(line));
    }
}

void TForm1::handOver() {
    Image1->setPicture(WorkBitmap);
}

void TForm1::Button1Click() {
    guarded([this] {
        if (!OpenDialog1->execute()) {
            return;
        }
        DatFileName = OpenDialog1->fileName();
        Memo1->clearLines();
        const std::string& path = OpenDialog1->systemName();
        Memo1->appendLine(QString::fromStdString(fileNameLine(path)));
        DatHandle.open(path);
        log(readHeader(DatHandle, globals::TDatHeader));
        readdats();
    });
}

void TForm1::readdats() {
    emit tileLoading();
    log(readBody(DatHandle, globals::CellGrid));
    emit tileLoaded(DatFileName);
}

void TForm1::Button3Click() {
    guarded([this] {
        if (!OpenDialog1->execute()) {
            return;
        }
        ImportBitmap = loadBmp(OpenDialog1->systemName());
        importDoubled(ImportBitmap, WorkBitmap);
        handOver();
        emit viewDrawn({DrawnView::Kind::Picture, 0});
    });
}

void TForm1::Image1MouseMove(int x, int y) {
    Label1->setText(QString::fromStdString(probeText(WorkBitmap, x, y)));
    Label1->adjustSize();
    Label1->resize(Label1->width(), 13);
}

void TForm1::viewCommand(void (TForm1::*drawing)(int)) {
    guarded([this, drawing] {
        const int n = parseInteger(Edit1->text().toStdString());
        (this->*drawing)(n);
        const int next = parseInteger(Edit1->text().toStdString());
        Edit1->setText(QString::fromStdString(decimal(std::int64_t{next} + 1)));
    });
}

void TForm1::Button5Click() {
    viewCommand(&TForm1::drawns);
}
void TForm1::Button6Click() {
    viewCommand(&TForm1::drawgr);
}
void TForm1::Button7Click() {
    viewCommand(&TForm1::drawwe);
}

void TForm1::drawgr(int n) {
    checkLayerNumber(n);
    Memo1->appendLine(QStringLiteral("Building picture for layer."));
    drawPlanView(globals::CellGrid, n, WorkBitmap);
    handOver();
    emit viewDrawn({DrawnView::Kind::Plan, n});
}

void TForm1::drawns(int n) {
    checkLineNumber(n);
    Memo1->appendLine(QStringLiteral("Building picture for layer."));
    drawProfile(globals::CellGrid, LineDirection::NorthSouth, n, WorkBitmap);
    handOver();
    emit viewDrawn({DrawnView::Kind::Profile, n, LineDirection::NorthSouth});
}

void TForm1::drawwe(int n) {
    checkLineNumber(n);
    Memo1->appendLine(QStringLiteral("Building picture for layer."));
    drawProfile(globals::CellGrid, LineDirection::WestEast, n, WorkBitmap);
    handOver();
    emit viewDrawn({DrawnView::Kind::Profile, n, LineDirection::WestEast});
}

} // namespace morvelin
