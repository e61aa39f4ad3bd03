#pragma once

#include "grid/CellGrid.h"
#include "grid/Coordinates.h"

#include <QColor>
#include <QPoint>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

class QLabel;
class QPushButton;

namespace morvelin {

// The values of layers 1 to 10 along one profile line, as the plot draws them.
struct ProfileLine {
    static constexpr int Layers = 10;

    LineDirection direction = LineDirection::NorthSouth;
    int line = 1;
    // Layer l's values at positions 1 to 2048 along the line, in layers[l - 1].
    std::array<std::vector<std::int16_t>, Layers> layers;

    static ProfileLine read(const CellGrid& grid, LineDirection direction, int line);

    // A layer's runs of positions without NoData, each point (position, value): the plot draws
    // one line per run, so that no line crosses a cell without data.
    std::vector<std::vector<QPoint>> runs(int layer) const;
};

// The colour of a layer's line: the profile view's colour of that layer, layer 10 one of its own.
QColor plotColour(LineDirection direction, int layer);

class ProfileCanvas;

// The window "Profile plot": layers 1 to 10 along a line of the cells of `grid`, with axes, a
// legend, gaps where there is no data and a readout of the values under the pointer. Its CSV is
// read from the grid when saved, so the grid must hold the plotted tile as long as the plot is
// open.
class ProfilePlot : public QWidget {
    Q_OBJECT

public:
    ProfilePlot(QWidget* parent, const CellGrid& grid);

    // Plots line `line` of the grid, which holds the tile at `tilePath`.
    void showLine(LineDirection direction, int line, const QString& tilePath);
    const ProfileLine& line() const { return line_; }

    // The readout for the pointer at `position` along the line, 0 for none.
    void showPosition(int position);
    QString readout() const;

    QWidget* canvas() const;
    QPushButton* savePngButton() const { return savePng_; }
    QPushButton* saveCsvButton() const { return saveCsv_; }

    void savePng();
    void saveCsv();

private:
    const CellGrid& grid_;
    QString tilePath_;
    ProfileLine line_;
    QLabel* title_;
    ProfileCanvas* canvas_;
    QLabel* readout_;
    QPushButton* savePng_;
    QPushButton* saveCsv_;
};

} // namespace morvelin
