// Painting the bus overview's tiles: header, state lamp, twelve level bars with thresholds and
// alarm marks, and the link counters.
#include "ui/overview/OverviewTiles.h"

#include "core/Language.h"
#include "ui/shell/Palette.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace ui {

namespace {

// Paints all tiles in one widget from its own copy of their states. SetTiles replaces the copy and
// requests a repaint, and paintEvent draws each tile in the rectangle TileRect computes. Clicks go
// through TileAt to the same TileRect, so they match the drawing at any widget size or tile count.
constexpr int kTileGap = 8;
constexpr int kHeaderHeight = 22;
constexpr int kFooterHeight = 34;
// The level that fills a bar. Thresholds use the same scale, so line and bar can be compared.
constexpr int kLevelMax = 127;

constexpr int kNoLinkLine = 192;
constexpr int kRepliesLine = 193;
constexpr int kFailedLine = 194;
constexpr int kNumberLine = 195;

QColor Q(TColor c) {
    return ColorToQColor(c);
}

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

std::string LinkText(const core::TextTable& texts, const monitor::LinkQuality& link) {
    char rate[32];
    // Rounded to a whole number: 17.6 becomes "18 ".
    std::snprintf(rate, sizeof rate, "%.0f ", link.repliesPerSecond);
    std::string text = rate + texts.LangLineOr(kRepliesLine, "replies/s") + ", " +
                       std::to_string(link.Failures()) + " " +
                       texts.LangLineOr(kFailedLine, "failed");
    std::string kinds;
    // Starts at 1, so kind 0 is not named. Kinds with a zero count are skipped too: counts 3, 0
    // and 2 give two names joined by a comma.
    for (int k = 1; k < monitor::kFailureKinds; ++k)
        if (link.failures[k] > 0)
            kinds += (kinds.empty() ? "" : ", ") +
                     std::string(
                         buslink::ExchangeFailureName(static_cast<buslink::ExchangeFailure>(k))) +
                     " " + std::to_string(link.failures[k]);
    if (!kinds.empty()) text += " (" + kinds + ")";
    return text;
}

OverviewTiles::OverviewTiles(QWidget* parent, const core::TextTable& texts)
    : QWidget(parent), texts(texts) {
    setObjectName("pbBusTiles");
    setMouseTracking(false);
}

void OverviewTiles::SetTiles(std::vector<TileState> newTiles) {
    tiles = std::move(newTiles);
    // Only schedules the repaint; several calls before it are painted once.
    update();
}

int OverviewTiles::Columns() const {
    const int n = static_cast<int>(tiles.size());
    // Up to four tiles share one row. No tiles still gives 1, because TileRect divides by the
    // result.
    if (n <= 4) return std::max(n, 1);
    if (n <= 8) return 4;
    if (n <= 18) return 6;
    return 8;
}

QRect OverviewTiles::TileRect(int i) const {
    const int columns = Columns();
    const int n = static_cast<int>(tiles.size());
    // Rounded up: 9 tiles in 6 columns need (9 + 5) / 6 = 2 rows. At least 1, as the height is
    // divided by it.
    const int rows = std::max(1, (n + columns - 1) / columns);
    // One gap at the left edge and one after each tile: a width of 1000 with 4 columns gives 992 /
    // 4 - 8 = 240.
    const int w = (width() - kTileGap) / columns - kTileGap;
    // The cap keeps a single row from stretching over the whole height.
    const int h = std::min(260, (height() - kTileGap) / rows - kTileGap);
    const int col = i % columns;
    const int row = i / columns;
    return {kTileGap + col * (w + kTileGap), kTileGap + row * (h + kTileGap), w, h};
}

int OverviewTiles::TileAt(QPoint point) const {
    for (int i = 0; i < static_cast<int>(tiles.size()); ++i)
        if (TileRect(i).contains(point)) return i;
    return -1;
}

void OverviewTiles::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The release point decides; a gap between tiles gives -1 and does nothing.
    const int i = TileAt(event->position().toPoint());
    if (i >= 0 && onTileClicked) onTileClicked(tiles[i].address);
}

void OverviewTiles::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < static_cast<int>(tiles.size()); ++i)
        PaintTile(p, TileRect(i), tiles[i]);
}

void OverviewTiles::PaintTile(QPainter& p, const QRect& r, const TileState& t) const {
    // online starts out true, so read is needed as well to keep a tile without data from looking
    // normal.
    const bool live = t.online && t.read;
    p.setPen(QPen(Q(kLampPen), 1));
    p.setBrush(Q(kLightSurface));
    // A one-pixel outline reaches one pixel beyond the given size, so the rectangle is shrunk to
    // stay inside the tile.
    p.drawRoundedRect(r.adjusted(0, 0, -1, -1), 4, 4);

    // Header: number and model on the left, the state lamp on the right.
    QFont font = p.font();
    // font is a copy: a change takes effect at the next setFont.
    font.setPixelSize(13);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Q(kText));
    const std::string model = t.typeCode != 0 ? texts.modelName(t.typeCode) : std::string();
    const std::string head =
        texts.LangLineOr(kNumberLine, "No.") + " " + std::to_string(t.address) + "  " + model;
    // The 40 pixels left free keep long names clear of the lamp.
    p.drawText(QRect(r.left() + 8, r.top() + 4, r.width() - 40, kHeaderHeight),
               Qt::AlignLeft | Qt::AlignVCenter, Text(head));
    // Stays in the no-link colour until a state has been read, even when the detector is online.
    TColor lamp = kStateNoLink;
    if (live && t.reading.stateRead)
        lamp = t.reading.state == 1 ? kStateAlarm
                                    : (t.reading.state == 2 ? kStateThird : kStateNormal);
    p.setPen(QPen(Q(kLampPen), 1));
    p.setBrush(Q(lamp));
    p.drawEllipse(QPoint(r.right() - 16, r.top() + 4 + kHeaderHeight / 2), 8, 8);

    // Twelve bars with their thresholds; an alarm mark above a zone in alarm.
    const QRect bars(r.left() + 8, r.top() + kHeaderHeight + 14, r.width() - 16,
                     r.height() - kHeaderHeight - kFooterHeight - 18);
    // Kept fractional so rounding does not add up across the bars: at width 200 a slot is 16.67, a
    // bar 10 wide, and the last bar starts at 186.
    const double slot = bars.width() / 12.0;
    const int barWidth = std::max(3, static_cast<int>(slot * 0.6));
    font.setBold(false);
    font.setPixelSize(9);
    p.setFont(font);
    for (int z = 0; z < monitor::kBusZones; ++z) {
        const monitor::ZoneReading& zone = t.reading.zones[z];
        const int x = bars.left() + static_cast<int>(z * slot + (slot - barWidth) / 2);
        p.setPen(Qt::NoPen);
        p.setBrush(Q(kFormBackground));
        p.drawRect(x, bars.top(), barWidth, bars.height());
        // Readings come in groups of four zones: z = 5 belongs to group 1.
        const bool groupRead = live && t.reading.groupRead[z / 4];
        const int level = groupRead ? zone.level : 0;
        // With bars 100 high, level 64 gives 50.4, rounded to 50.
        const int h = static_cast<int>(std::lround(bars.height() * level / double(kLevelMax)));
        p.setBrush(Q(!groupRead ? kStateNoLink : (zone.alarm ? kStateAlarm : kStateNormal)));
        if (!groupRead) {
            // A short stub marks an unread group, unlike a level of 0, which draws no bar.
            p.drawRect(x, bars.bottom() - 2, barWidth, 3);
        } else {
            // QRect's bottom() is the last row inside, hence the + 1: for rows 0 to 99 a height of
            // 50 fills 50 to 99.
            p.drawRect(x, bars.bottom() - h + 1, barWidth, h);
        }
        const int thresholdY =
            bars.bottom() - static_cast<int>(bars.height() * zone.threshold / double(kLevelMax));
        p.setPen(QPen(Q(kText), 1));
        p.drawLine(x - 2, thresholdY, x + barWidth + 1, thresholdY);
        if (groupRead && zone.alarm) {
            p.setPen(Qt::NoPen);
            p.setBrush(Q(kStateAlarm));
            // The triangle points down, its tip 3 pixels above the bar, in the space left under
            // the header.
            const QPoint c(x + barWidth / 2, bars.top() - 6);
            const QPoint mark[3] = {c + QPoint(-4, -4), c + QPoint(4, -4), c + QPoint(0, 3)};
            p.drawPolygon(mark, 3);
        }
        p.setPen(Q(kText));
        // Wider than the bar, which may be just 3 pixels, so two digits fit.
        p.drawText(QRect(x - 6, bars.bottom() + 1, barWidth + 12, 11), Qt::AlignCenter,
                   QString::number(z + 1));
    }

    // Footer: the link counters, or that there is no link.
    font.setPixelSize(11);
    p.setFont(font);
    const QRect foot(r.left() + 8, r.bottom() - kFooterHeight + 6, r.width() - 16,
                     kFooterHeight - 8);
    // A lost detector keeps its last counters beside the message; an online one without a reading
    // shows an ellipsis.
    if (!t.online) {
        p.setPen(Q(kTextFailure));
        font.setBold(true);
        p.setFont(font);
        p.drawText(foot, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                   Text(texts.LangLineOr(kNoLinkLine, "No link") +
                        (t.read ? "  ·  " + LinkText(texts, t.reading.link) : std::string())));
    } else {
        p.setPen(Q(kText));
        p.drawText(foot, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                   Text(t.read ? LinkText(texts, t.reading.link) : std::string("…")));
    }
}

} // namespace ui
