// The bus overview's tiles: one painted widget draws every detector of the bus.
#pragma once

#include "monitor/BusScheduler.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace core {
class TextTable;
}

namespace ui {

// What one tile shows.
struct TileState {
    int address = 0;
    int typeCode = 0;
    bool online = true;
    bool read = false; // a reading has come
    monitor::DetectorReading reading;
};

class OverviewTiles : public QWidget {
public:
    OverviewTiles(QWidget* parent, const core::TextTable& texts);

    void SetTiles(std::vector<TileState> tiles);
    const std::vector<TileState>& Tiles() const { return tiles; }
    // The tile under a point of the widget, or -1.
    int TileAt(QPoint point) const;
    // The rectangle of tile i.
    QRect TileRect(int i) const;

    // A left click on a tile, with its logic number.
    std::function<void(int address)> onTileClicked;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void PaintTile(QPainter& p, const QRect& r, const TileState& t) const;
    int Columns() const;

    const core::TextTable& texts;
    std::vector<TileState> tiles;
};

// The text of a detector's link counters: "18 replies/s, 0 failed (no-reply 3)".
std::string LinkText(const core::TextTable& texts, const monitor::LinkQuality& link);

} // namespace ui
