#pragma once

#include "app/TerrainPicture.h"
#include "views/Ramp.h"

#include <QFutureWatcher>
#include <QMainWindow>
#include <QPoint>

#include <cstdint>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace morvelin {

class OpenDialog;
class TerrainCanvas;

// The tool window "Terrain view": the loaded tile at full resolution in colour, as the renderer
// draws it, with a layer chooser, a ramp chooser, hillshade on or off with the size of a cell in
// height units (the renderer's scale, 1 by default as in render) and "Fit"; zoom and pan in
// the canvas; the cell under the pointer and its value in the status line.
//
// It reads the grid it is given and nothing else: whoever loads tiles into that grid calls
// releaseTile() before a load and showTile() after it. Each picture is rendered once per tile,
// layer, ramp and hillshade, off the user-interface thread, and kept; frames only draw from it.
class TerrainView : public QMainWindow {
    Q_OBJECT

public:
    enum RampKind { TerrainRamp, GreyRamp, FileRamp, ChooseRampFile };

    TerrainView(const CellGrid& grid, QWidget* parent);
    // Waits for a render still reading the grid.
    ~TerrainView() override;

    // The grid now holds a tile, read from `path`.
    void showTile(const QString& path);
    // The grid is about to change: waits for a render that reads it and lets go of the picture.
    void releaseTile();

    const CellGrid& grid() const { return grid_; }
    bool hasTile() const { return tileLoaded_; }
    int layer() const;
    // The options of the picture chosen now.
    RenderOptions options() const;
    // A render is running or waiting to run for what is chosen.
    bool isDrawing() const;

    TerrainCanvas* canvas() const { return canvas_; }
    QSpinBox* layerBox() const { return layerBox_; }
    QComboBox* rampBox() const { return rampBox_; }
    QCheckBox* hillshadeBox() const { return hillshadeBox_; }
    QDoubleSpinBox* cellSizeBox() const { return cellSizeBox_; }
    QPushButton* fitButton() const { return fitButton_; }
    QString status() const;

signals:
    // The pointer is over cell (x, y) of the loaded tile, or over none.
    void pointerOverCell(int x, int y);
    void pointerOffTile();
    // The picture of what is chosen now is in the canvas.
    void pictureShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // What a picture shows; a new tile or a new ramp file makes a new one.
    struct Key {
        std::uint64_t tile = 0;
        int layer = 1;
        int ramp = TerrainRamp;
        std::uint64_t rampFile = 0;
        bool hillshade = true;
        double cellSize = 1;

        bool operator==(const Key& o) const {
            return tile == o.tile && layer == o.layer && ramp == o.ramp && rampFile == o.rampFile &&
                   hillshade == o.hillshade && (!hillshade || cellSize == o.cellSize);
        }
        bool operator!=(const Key& o) const { return !(*this == o); }
    };
    struct Rendered {
        Key key;
        std::shared_ptr<const TerrainPicture> picture;
        QString error;
    };

    Key wanted() const;
    void choiceChanged();
    void renderIfNeeded();
    void renderFinished();
    void rampActivated(int index);
    void showCell(int x, int y);
    void clearCell();

    const CellGrid& grid_;
    bool tileLoaded_ = false;
    std::uint64_t tile_ = 0;
    std::optional<Key> shown_;
    std::optional<Key> running_;
    // A render that failed is not tried again until something else is chosen.
    std::optional<Key> failed_;
    // The cell under the pointer.
    std::optional<QPoint> cell_;
    QFutureWatcher<void> watcher_;
    // What the running render hands over; taken from here, so that once the canvas lets go of a
    // picture nothing keeps it.
    std::shared_ptr<Rendered> pending_;

    std::optional<Ramp> rampFile_;
    std::uint64_t rampFileCount_ = 0;
    int rampIndex_ = 0;
    std::unique_ptr<OpenDialog> rampDialog_;

    TerrainCanvas* canvas_;
    QSpinBox* layerBox_;
    QComboBox* rampBox_;
    QCheckBox* hillshadeBox_;
    QDoubleSpinBox* cellSizeBox_;
    QPushButton* fitButton_;
    QLabel* status_;
    QLabel* file_;
};

} // namespace morvelin
