// The levels around an alarm as twelve lines over time.
#include "ui/journal/JournalPlot.h"

#include "ui/shell/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace ui {

namespace {

// Draws one alarm with the levels sampled around it. SetAlarm and Clear replace the kept event,
// samples and caption and ask for a repaint; paintEvent then works out the whole picture again
// from these and the widget's current size. Two lambdas turn times and levels into pixels, and the
// drawing goes in layers, so that the zone lines lie over the grid and the threshold and time
// marks over the zone lines.
constexpr int kMaxLevel = 127;
constexpr int kMarginLeft = 34;
constexpr int kMarginRight = 70;
constexpr int kMarginTop = 24;
constexpr int kMarginBottom = 22;

QColor Colour(TColor c) {
    return ColorToQColor(c);
}

} // namespace

JournalPlot::JournalPlot(QWidget* parent) : QWidget(parent) {
    setObjectName("pbJournalPlot");
    setMinimumHeight(220);
}

void JournalPlot::SetAlarm(const journal::Event& alarm, std::vector<journal::LevelSample> levels,
                           const std::string& caption) {
    alarm_ = alarm;
    levels_ = std::move(levels);
    caption_ = caption;
    update();
}

void JournalPlot::Clear() {
    alarm_ = {};
    levels_.clear();
    caption_.clear();
    update();
}

void JournalPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Colour(kPlotBackground));
    // Without an alarm or samples only the background is painted; front() and back() below need at
    // least one sample.
    if (!alarm_.alarm || levels_.empty()) return;
    const journal::AlarmInfo& a = *alarm_.alarm;
    const QRect area(kMarginLeft, kMarginTop, width() - kMarginLeft - kMarginRight,
                     height() - kMarginTop - kMarginBottom);
    // The time axis takes in the samples and the alarm's start and end, whichever reach further.
    // The first and last samples stand for the whole range, so levels_ has to be in time order.
    const int64_t first = std::min(levels_.front().timeMs, alarm_.timeMs);
    const int64_t last = std::max(levels_.back().timeMs, a.endMs.value_or(alarm_.timeMs));
    // At least 1 ms, so that a single sample at the alarm's start does not lead to a division by
    // zero.
    const double span = std::max<double>(static_cast<double>(last - first), 1.0);
    auto x = [&](int64_t t) {
        return area.left() + area.width() * static_cast<double>(t - first) / span;
    };
    // Pixel rows grow downwards, so the level is subtracted from the bottom: in an area 254 pixels
    // high, level 64 lies 128 pixels above it.
    auto y = [&](int level) {
        return area.bottom() - area.height() * static_cast<double>(level) / kMaxLevel;
    };

    p.setPen(Colour(kPlotAxis));
    p.drawText(QRect(0, 2, width(), kMarginTop - 4), Qt::AlignHCenter | Qt::AlignVCenter,
               QString::fromStdString(caption_));
    // The time the alarm lasted, shaded, and a grid every 32 levels and every second.
    const double end = x(a.endMs.value_or(last));
    // An alarm without an end is shaded up to the last time shown. The width is at least one
    // pixel, so that a very short alarm stays visible.
    p.fillRect(
        QRectF(x(alarm_.timeMs), area.top(), std::max(end - x(alarm_.timeMs), 1.0), area.height()),
        Colour(kPlotAlarmSpan));
    p.setPen(Colour(kPlotGrid));
    for (int level = 0; level <= kMaxLevel; level += 32)
        p.drawLine(QPointF(area.left(), y(level)), QPointF(area.right(), y(level)));
    // Seconds are counted from the alarm's start, not from the left edge, so that one line falls
    // on the start. This loop goes right from there, the next one left.
    for (int64_t t = alarm_.timeMs; t <= last; t += 1000)
        p.drawLine(QPointF(x(t), area.top()), QPointF(x(t), area.bottom()));
    for (int64_t t = alarm_.timeMs - 1000; t >= first; t -= 1000)
        p.drawLine(QPointF(x(t), area.top()), QPointF(x(t), area.bottom()));
    p.setPen(Colour(kPlotAxis));
    p.drawRect(area);
    for (int level = 0; level <= kMaxLevel; level += 32)
        p.drawText(QRectF(0, y(level) - 8, kMarginLeft - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(level));
    // Seconds from the start along the bottom.
    for (int64_t t = alarm_.timeMs - ((alarm_.timeMs - first) / 5000) * 5000; t <= last; t += 5000)
        p.drawText(
            QRectF(x(t) - 30, area.bottom() + 2, 60, kMarginBottom - 2), Qt::AlignCenter,
            QString::asprintf("%+lld s", static_cast<long long>((t - alarm_.timeMs) / 1000)));

    // The zones' lines; the alarm's zone last and thicker, over the others.
    for (int pass = 0; pass < 2; ++pass) {
        for (int z = 0; z < journal::kZones; ++z) {
            const bool alarmZone = z + 1 == a.zone;
            // a.zone counts from 1 and z from 0: with a.zone 3, z = 2 is skipped in pass 0 and is
            // the only one drawn in pass 1.
            if (alarmZone != (pass == 1)) continue;
            QPainterPath path;
            for (size_t i = 0; i < levels_.size(); ++i) {
                const QPointF pt(x(levels_[i].timeMs), y(levels_[i].level[z]));
                if (i == 0)
                    path.moveTo(pt);
                else
                    path.lineTo(pt);
            }
            p.setPen(QPen(Colour(kPlotZone[z]), alarmZone ? 2.5 : 1.0));
            p.drawPath(path);
        }
    }
    // The threshold in force, and the start and end marks.
    p.setPen(QPen(Colour(kPlotThreshold), 1.5, Qt::DashLine));
    p.drawLine(QPointF(area.left(), y(a.threshold)), QPointF(area.right(), y(a.threshold)));
    p.drawText(QPointF(area.right() + 4, y(a.threshold) + 4), QString::number(a.threshold));
    p.setPen(QPen(Colour(kPlotThreshold), 1.5));
    p.drawLine(QPointF(x(alarm_.timeMs), area.top()), QPointF(x(alarm_.timeMs), area.bottom()));
    if (a.endMs) p.drawLine(QPointF(end, area.top()), QPointF(end, area.bottom()));

    // The legend: the zone numbers in their colours, to the right.
    for (int z = 0; z < journal::kZones; ++z) {
        // Rows are 14 pixels apart. At the minimum widget height of 220 the area is 174 high, and
        // the twelfth row, from 158 to 171, still fits.
        const double ly = area.top() + 4 + z * 14.0;
        p.setPen(QPen(Colour(kPlotZone[z]), z + 1 == a.zone ? 2.5 : 1.5));
        p.drawLine(QPointF(area.right() + 28, ly + 6), QPointF(area.right() + 44, ly + 6));
        p.setPen(Colour(kPlotAxis));
        p.drawText(QRectF(area.right() + 46, ly, 24, 13), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(z + 1));
    }
}

} // namespace ui
