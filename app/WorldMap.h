#pragma once

#include "views/Render.h"
#include "world/Overview.h"
#include "world/WorldTiles.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QLabel;
class QProgressBar;

namespace morvelin {

class WorldCanvas;

// The "World map" tool window: the overview of a folder of tiles, drawn in the background tile
// by tile as they finish, each tile's outline and map name, and the map name and cell under the
// pointer. Double-clicking a tile hands its path to `openTile`, which the window sets to open it
// as "Open DAT" does.
class WorldMap : public QWidget {
    Q_OBJECT

public:
    // The tile's path as the file system names it (bytes).
    using OpenTile = std::function<void(const std::string& path)>;

    WorldMap(QWidget* parent, OpenTile openTile);
    // Stops the drawing and waits for the tiles being read.
    ~WorldMap() override;

    // Places the folder's tiles by their map names and starts drawing them. Throws an Error when
    // the folder holds no whole tile or two tiles of one map name; the map then shows what it
    // showed before.
    // The folder is named as the file system names it (bytes), which need not be UTF-8 text.
    void openFolder(const std::string& folder);

    const std::string& folder() const { return folder_; }
    const WorldPlan& plan() const { return plan_; }
    // Tiles drawn (or found unreadable) so far, of the plan's.
    int tilesDone() const { return done_; }
    bool finished() const { return done_ == static_cast<int>(plan_.tiles.size()); }
    const QImage& picture() const { return image_; }
    WorldCanvas* canvas() const { return canvas_; }
    const WorldOverview* overview() const { return overview_.get(); }

signals:
    // After each tile drawn, and once all of them are.
    void tileDrawn(int done, int total);
    void allDrawn();

private:
    void stop();
    void tileRead(int generation, std::size_t tile, const std::vector<std::int16_t>& reduced,
                  const QString& error);
    void pointerAt(std::optional<QPointF> pixel);
    void updateProgress();

    OpenTile openTile_;
    WorldCanvas* canvas_;
    QLabel* pointer_;
    QLabel* notes_;
    QProgressBar* progress_;

    std::string folder_;
    WorldPlan plan_;
    std::unique_ptr<WorldOverview> overview_;
    std::unique_ptr<HeightPainter> painter_;
    RgbaPicture pixels_;
    QImage image_;
    QStringList skipped_;
    QStringList failed_;
    int done_ = 0;

    // Which folder's drawing a tile read belongs to: reads of a folder opened before are dropped.
    int generation_ = 0;
    std::vector<std::thread> workers_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> next_{0};
};

// The picture scaled to fit, the tiles' outlines and map names over it. Positions are handed on
// as pixels of the picture.
class WorldCanvas : public QWidget {
    Q_OBJECT

public:
    explicit WorldCanvas(WorldMap& map);

    // Where a pixel of the picture is shown, and the reverse; nothing outside the picture.
    QPointF shownAt(QPointF pixel) const;
    std::optional<QPointF> pixelAt(QPointF point) const;

signals:
    void pointerMoved(std::optional<QPointF> pixel);
    void doubleClicked(QPointF pixel);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The rectangle the picture takes, its sides in proportion.
    QRectF placed() const;

    WorldMap& map_;
};

} // namespace morvelin
