// Drawing the commissioning report: a head, the configuration table, the walk-test table, one
// plot per zone, the journal and the backup text, with page numbers. Everything is laid out in
// points on A4; columns are as wide as their widest text, and a table too wide for the page is
// set in a smaller font until it fits.
#include "report/ReportPdf.h"

#include "core/Language.h"
#include "report/ReportTexts.h"
#include "walktest/Recorder.h"

#include <QBuffer>
#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextOption>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

namespace report {

namespace {

// A4 is 595 by 842 points, so margins of 42 leave an area of 511 by 758, and the room kept for the
// footer ends the content at 734.
constexpr double kMargin = 42;    // page margin, points
constexpr double kPad = 4;        // space either side of a cell's text
constexpr double kBodySize = 9.5; // body text, points
constexpr double kSmallest = 6.0; // a table is never set smaller than this
constexpr double kFooter = 24;    // room kept for the page number

// The report's strings are taken as UTF-8 here, and toStdString turns them back into UTF-8 after
// Qt has worked on them.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Gives local time with its UTC offset, so that the printed time stays unambiguous. An offset of
// 19800 seconds becomes 330 minutes and prints as "UTC+05:30"; a zero offset prints plain "UTC".
std::string TimeText(int64_t utcMs) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(utcMs).toLocalTime();
    const int offset = t.offsetFromUtc() / 60;
    const QString zone = offset == 0 ? QStringLiteral("UTC")
                                     : QStringLiteral("UTC%1%2:%3")
                                           .arg(offset < 0 ? '-' : '+')
                                           .arg(std::abs(offset) / 60, 2, 10, QChar('0'))
                                           .arg(std::abs(offset) % 60, 2, 10, QChar('0'));
    return (t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + ' ' + zone).toStdString();
}

// QString::number ignores the user's locale, so the decimal separator is a point in every
// language: 43.25 with no decimals asked for has none, and 40 with one prints as "40.0".
std::string Number(double v, int decimals = 0) {
    return QString::number(v, 'f', decimals).toStdString();
}

// The tables fill this struct by position, as in {"", false, true} for a stretching column, so the
// order of the fields must stay. Table expects at most one column that stretches or wraps.
struct Column {
    std::string header;
    bool right = false;   // numbers are right-aligned
    bool stretch = false; // takes the room left and elides what does not fit
    bool wrap = false;    // takes the room left and breaks its text into lines at spaces
};

// The words of a text, split at spaces.
std::vector<std::string> Words(const std::string& text) {
    // Extraction from the stream skips runs of whitespace, so double spaces vanish and an empty or
    // blank text gives no words at all.
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// Lays the report out from top to bottom with one cursor, y_, which each section moves down past
// what it drew. Need and the row loop in Table start a new page when the next piece would reach
// the footer's room. Each object draws one document; the caller makes one to count the pages and
// another to write the file.
class Renderer {
public:
    Renderer(QPdfWriter& writer, const core::TextTable& texts, int totalPages, PdfResult& result)
        : writer_(writer), texts_(texts), total_(totalPages), result_(result) {}

    bool Draw(const ReportData& data) {
        // Beginning to paint opens the output, so a file that cannot be created shows up here,
        // before anything has been drawn.
        if (!painter_.begin(&writer_)) return false;
        // The painter's origin is the top left corner of the area inside the margins, so x runs
        // from 0 to width_ and no drawing code adds the margin.
        const QRectF page = writer_.pageLayout().paintRect(QPageLayout::Point);
        width_ = page.width();
        height_ = page.height();
        result_.pageWidth = width_;
        body_ = QFont(QStringLiteral("DejaVu Sans"));
        body_.setPointSizeF(kBodySize);
        // Without shaping Latin text keeps "fi" as two letters (no ligature), so the PDF's text
        // can be searched and extracted as it reads.
        body_.setStyleStrategy(QFont::PreferNoShaping);
        Head(data);
        Configuration(data);
        WalkTest(data);
        Plots(data);
        Journal(data);
        Backup(data);
        // NewPage draws the footer of the page it leaves, so the last page, which nothing leaves,
        // needs its own call here.
        Footer();
        painter_.end();
        result_.pages = page_;
        return true;
    }

private:
    std::string T(TextLine line) const { return Text(texts_, line); }
    std::string Part(TextLine line, int k) const { return TextPart(texts_, line, k); }

    // Copies body_, so each size and weight keeps the family and the no-shaping strategy set in
    // Draw.
    QFont Font(double size, bool bold = false, bool fixed = false) const {
        QFont f = body_;
        if (fixed) f.setFamily(QStringLiteral("DejaVu Sans Mono"));
        f.setPointSizeF(size);
        f.setBold(bold);
        return f;
    }
    // Measures against the PDF writer rather than the screen, whose resolution would give other
    // widths than those drawn.
    double Measure(const QFont& f, const std::string& text) const {
        return QFontMetricsF(f, &writer_).horizontalAdvance(Q(text));
    }
    double LineHeight(const QFont& f) const { return QFontMetricsF(f, &writer_).height(); }

    // Sits at a fixed place at the bottom and does not touch y_. The counting run prints a total
    // of 0 here, which cannot shift the layout, so both runs break their pages alike.
    void Footer() {
        const QFont f = Font(8);
        painter_.setFont(f);
        painter_.setPen(Qt::black);
        const std::string text =
            core::FillIn(T(kTextPage), {std::to_string(page_), std::to_string(total_)});
        Place(text, f, 0, height_ - LineHeight(f), width_, Qt::AlignHCenter);
    }
    // The footer must come before newPage and before page_ is raised, or it would land on the next
    // page or carry its number.
    void NewPage() {
        Footer();
        writer_.newPage();
        ++page_;
        y_ = 0;
    }
    // Call this before drawing a block of height h at y_, and read y_ only afterwards, since a
    // page break sets it back to 0. It breaks once at most and does not split a block.
    void Need(double h) {
        if (y_ + h > height_ - kFooter) NewPage();
    }

    // Draws text in a box of the given width at (x, top); records what it measured.
    void Place(const std::string& text, const QFont& f, double x, double top, double room,
               Qt::Alignment align = Qt::AlignLeft) {
        // Sets the font but not the pen, so code that changes the pen for lines must put it back
        // to black before the next text.
        painter_.setFont(f);
        const double w = Measure(f, text);
        // Keeps the text's own width beside the room it was given, so that the holder of the
        // result can tell whether a text fitted its box.
        result_.placed.push_back({text, w, room});
        QTextOption option(align | Qt::AlignVCenter);
        option.setWrapMode(QTextOption::NoWrap);
        painter_.drawText(QRectF(x, top, room, LineHeight(f)), Q(text), option);
    }

    // Asks for three line heights, not one, so that a heading does not stand alone at the foot of
    // a page. Only a size above 13, the report's title, goes without the 10 points of space above.
    void Heading(const std::string& text, double size = 13) {
        const QFont f = Font(size, true);
        Need(LineHeight(f) * 3);
        y_ += size > 13 ? 0 : 10;
        Place(Elided(text, f, width_), f, 0, y_, width_);
        y_ += LineHeight(f) + 4;
    }

    // A table: columns as wide as their widest text, in a font small enough for the page.
    void Table(const std::vector<Column>& columns,
               const std::vector<std::vector<std::string>>& rows, double size = kBodySize) {
        std::vector<double> widths;
        QFont f, bold;
        // Measures all columns at the current size and tries again smaller until the sum fits. A
        // sum of 600 on a width of 511 scales 9.5 by 0.85 to about 8.1. The factor is 0.95 at
        // most, so a near fit still shrinks noticeably and the loop ends, at the latest at
        // kSmallest, where the table is drawn even if it is still too wide.
        for (;;) {
            f = Font(size);
            bold = Font(size, true);
            widths.assign(columns.size(), 0);
            for (size_t c = 0; c < columns.size(); ++c) {
                widths[c] = 0;
                // A wrapping column needs only the room of its longest word, because its text can
                // break at every space.
                if (columns[c].wrap) {
                    for (const std::string& word : Words(columns[c].header))
                        widths[c] = std::max(widths[c], Measure(bold, word));
                } else {
                    widths[c] = Measure(bold, columns[c].header);
                }
                // Each row must have a cell for every column, as row[c] is not checked. A
                // stretching column skips its cells, so one long text there does not shrink the
                // whole table's font; it is elided when drawn.
                for (const auto& row : rows) {
                    if (columns[c].wrap) {
                        for (const std::string& word : Words(row[c]))
                            widths[c] = std::max(widths[c], Measure(f, word));
                    } else if (!columns[c].stretch) {
                        widths[c] = std::max(widths[c], Measure(f, row[c]));
                    }
                }
                widths[c] += 2 * kPad;
            }
            double sum = 0;
            for (double w : widths)
                sum += w;
            if (sum <= width_ || size <= kSmallest) break;
            size = std::max(kSmallest, size * std::min(0.95, width_ / sum));
        }
        // The flexible column gets what the others leave, but never less than it measured. With a
        // width of 511 and 200 points of fixed columns it becomes 311 wide. Without such a column
        // the table stays narrower than the page.
        double fixed = 0;
        int stretch = -1;
        for (size_t c = 0; c < columns.size(); ++c)
            columns[c].stretch || columns[c].wrap ? stretch = static_cast<int>(c)
                                                  : fixed += widths[c];
        if (stretch >= 0) widths[stretch] = std::max(widths[stretch], width_ - fixed);
        double total = 0;
        for (double w : widths)
            total += w;
        // Keeps the widest table of the whole report, to be compared with pageWidth.
        result_.widestRow = std::max(result_.widestRow, total);

        // The 3 extra points are split by drawing the text 1.5 below the row's top.
        const double rowH = LineHeight(f) + 3;
        // A wrapping column's text as lines that fit its room.
        const auto wrapLines = [&](const std::string& text, const QFont& font, double room) {
            std::vector<std::string> out;
            for (const std::string& word : Words(text)) {
                if (!out.empty() && Measure(font, out.back() + " " + word) <= room)
                    out.back() += " " + word;
                else
                    out.push_back(word);
            }
            return out;
        };
        const auto header = [&] {
            size_t lines = 1;
            for (size_t c = 0; c < columns.size(); ++c)
                if (columns[c].wrap)
                    lines = std::max(
                        lines, wrapLines(columns[c].header, bold, widths[c] - 2 * kPad).size());
            const double h = rowH + LineHeight(bold) * static_cast<double>(lines - 1);
            // Also asks for the height of a one-line row, so that the header is not the last thing
            // on a page.
            Need(h + rowH);
            painter_.fillRect(QRectF(0, y_, total, h), QColor(0xE4, 0xE6, 0xE8));
            double x = 0;
            for (size_t c = 0; c < columns.size(); ++c) {
                const double room = widths[c] - 2 * kPad;
                if (columns[c].wrap) {
                    const auto parts = wrapLines(columns[c].header, bold, room);
                    for (size_t k = 0; k < parts.size(); ++k)
                        Place(parts[k], bold, x + kPad,
                              y_ + 1.5 + LineHeight(bold) * static_cast<double>(k), room);
                } else {
                    Place(columns[c].header, bold, x + kPad, y_ + 1.5, room,
                          columns[c].right ? Qt::AlignRight : Qt::AlignLeft);
                }
                x += widths[c];
            }
            y_ += h;
        };
        header();
        // Works out the wrapped lines before drawing anything, since the row's full height decides
        // whether it still fits on this page.
        for (const auto& row : rows) {
            // A wrapping column's lines, and the row as high as they need.
            std::vector<std::vector<std::string>> wrapped(columns.size());
            size_t lines = 1;
            for (size_t c = 0; c < columns.size(); ++c) {
                if (!columns[c].wrap) continue;
                wrapped[c] = wrapLines(row[c], f, widths[c] - 2 * kPad);
                lines = std::max(lines, wrapped[c].size());
            }
            const double thisRowH = rowH + LineHeight(f) * static_cast<double>(lines - 1);
            // Tests the space itself instead of calling Need, because a break inside a table must
            // also repeat the header on the new page.
            if (y_ + thisRowH > height_ - kFooter) {
                NewPage();
                header();
            }
            double x = 0;
            for (size_t c = 0; c < columns.size(); ++c) {
                const double room = widths[c] - 2 * kPad;
                if (columns[c].wrap) {
                    for (size_t k = 0; k < wrapped[c].size(); ++k)
                        Place(wrapped[c][k], f, x + kPad,
                              y_ + 1.5 + LineHeight(f) * static_cast<double>(k), room);
                    x += widths[c];
                    continue;
                }
                // Only the stretching column is elided. The fixed ones were measured over all
                // their cells and get their full text.
                const std::string text = columns[c].stretch
                                             ? QFontMetricsF(f, &writer_)
                                                   .elidedText(Q(row[c]), Qt::ElideRight, room)
                                                   .toStdString()
                                             : row[c];
                Place(text, f, x + kPad, y_ + 1.5, room,
                      columns[c].right ? Qt::AlignRight : Qt::AlignLeft);
                x += widths[c];
            }
            // The rule runs under the whole row, over the table's own width rather than the
            // page's. The pen goes back to black afterwards because Place draws with whatever pen
            // is set.
            painter_.setPen(QPen(QColor(0xC8, 0xC9, 0xCB), 0.5));
            painter_.drawLine(QPointF(0, y_ + thisRowH), QPointF(total, y_ + thisRowH));
            painter_.setPen(Qt::black);
            y_ += thisRowH;
        }
        y_ += 6;
    }

    void Head(const ReportData& d) {
        Heading(T(kTextReportTitle), 17);
        const std::vector<std::pair<std::string, std::string>> lines = {
            {T(kTextSite), d.site},
            {T(kTextLocation), d.location},
            {T(kTextTechnician), d.technician},
            {T(kTextDateTime), TimeText(d.madeUtcMs)},
            {T(kTextModel), d.model + " (" + std::to_string(d.type) + ")"},
            {T(kTextLogicNumber), std::to_string(d.address)},
            {T(kTextComPort), d.port},
            {T(kTextBusSpeed), std::to_string(d.bitRate) + " bit/s"},
        };
        std::vector<std::vector<std::string>> rows;
        rows.reserve(lines.size());
        for (const auto& [label, value] : lines)
            rows.push_back({label, value});
        // Two columns without a header line of their own: label and value.
        const QFont bold = Font(kBodySize, true), f = Font(kBodySize);
        // The label column is as wide as its widest label in the chosen language; the values share
        // the rest of the page width and are elided there.
        double labelW = 0;
        for (const auto& row : rows)
            labelW = std::max(labelW, Measure(bold, row[0]));
        labelW += 2 * kPad;
        const double rowH = LineHeight(f) + 3;
        for (const auto& row : rows) {
            Place(row[0], bold, kPad, y_, labelW - 2 * kPad);
            const double room = width_ - labelW - 2 * kPad;
            Place(QFontMetricsF(f, &writer_)
                      .elidedText(Q(row[1]), Qt::ElideRight, room)
                      .toStdString(),
                  f, labelW + kPad, y_, room);
            y_ += rowH;
        }
        result_.widestRow = std::max(result_.widestRow, labelW + width_ - labelW);
    }

    void Configuration(const ReportData& d) {
        Heading(T(kTextSensitivity) + ", " + T(kTextEnabled) + ", " + T(kTextThreshold));
        std::vector<std::vector<std::string>> rows;
        rows.reserve(12);
        // Zones count from 0 in the data and from 1 on paper. The percentage is an integer
        // division of the 0 to 127 scale, rounded down: 64 gives 50 and 127 gives 100. Without
        // thresholds every row shows a dash in that column.
        for (int z = 0; z < 12; ++z)
            rows.push_back({std::to_string(z + 1), std::to_string(d.sensitivity[z]),
                            std::to_string(d.sensitivity[z] * 100 / 127),
                            Part(kTextYesNo, d.enabled[z] ? 0 : 1),
                            d.thresholds ? std::to_string((*d.thresholds)[z]) : "—"});
        Table({{T(kTextZone), true},
               {T(kTextSensitivity), true},
               {T(kTextPercent), true},
               {T(kTextEnabled)},
               {T(kTextThreshold), true}},
              rows);
    }

    // Relies on the order of the parts in kTextVerdicts: 0 is passed, 1 is failed, and 2 to 4 are
    // the reasons put in brackets after failed. A translation must keep that order.
    std::string Verdict(const walktest::ZoneSummary& s) const {
        const std::string failed = Part(kTextVerdicts, 1);
        switch (s.verdict) {
        case walktest::Verdict::NotTested:
            return "—";
        case walktest::Verdict::Passed:
            return Part(kTextVerdicts, 0);
        case walktest::Verdict::NoAlarm:
            return failed + " (" + Part(kTextVerdicts, 2) + ")";
        case walktest::Verdict::WeakMargin:
            return failed + " (" + Part(kTextVerdicts, 3) + ")";
        case walktest::Verdict::Incomplete:
            return failed + " (" + Part(kTextVerdicts, 4) + ")";
        }
        return {};
    }

    void WalkTest(const ReportData& d) {
        // Without a walk test both this section and the plots are left out, and the page count
        // shrinks with them.
        if (!d.walkTest) return;
        Heading(T(kTextWalkTest) + " (" + T(kTextCrossingsPerZone) + ": " +
                std::to_string(d.crossingsWanted) + ")");
        std::vector<std::vector<std::string>> rows;
        for (int z = 0; z < 12; ++z) {
            const walktest::ZoneSummary& s = d.walk[z];
            const auto opt = [](const std::optional<int>& v) {
                return v ? std::to_string(*v) : std::string("—");
            };
            std::string margin = "—";
            // Shows the margin with its share of the threshold: 10 above a threshold of 40 prints
            // as "10 (25 %)". A threshold of 0 prints 0 % instead of dividing by it, and a zone
            // without a margin keeps the dash.
            if (s.weakestMargin)
                margin = std::to_string(*s.weakestMargin) + " (" +
                         std::to_string(s.threshold > 0
                                            ? std::lround(100.0 * *s.weakestMargin / s.threshold)
                                            : 0L) +
                         " %)";
            rows.push_back(
                {std::to_string(z + 1),
                 s.enabled ? std::to_string(s.crossings) + " / " + std::to_string(s.wanted) : "—",
                 opt(s.weakestPeak), s.meanPeak ? Number(*s.meanPeak, 1) : "—",
                 std::to_string(s.threshold), margin, Verdict(s)});
        }
        Table({{T(kTextZone), true},
               {T(kTextCrossings), true},
               {T(kTextWeakestPeak), true},
               {T(kTextMeanPeak), true},
               {T(kTextThreshold), true},
               {T(kTextMargin), true},
               {Part(kTextVerdicts, 0) + " / " + Part(kTextVerdicts, 1), false, false, true}},
              rows);
        if (!d.nuisances.empty()) {
            Heading(T(kTextNuisances));
            std::vector<std::vector<std::string>> nuisanceRows;
            for (const walktest::Nuisance& n : d.nuisances)
                nuisanceRows.push_back(
                    {TimeText(n.timeMs), std::to_string(n.zone + 1), std::to_string(n.peak)});
            Table({{T(kTextDateTime)}, {T(kTextZone), true}, {T(kTextWeakestPeak), true}},
                  nuisanceRows);
        }
    }

    // Draws one zone's plot inside the box it is given and leaves y_ alone; Plots moves the
    // cursor. The title shows peak and threshold, as in "57 / 40".
    void Plot(const CrossingPlot& plot, int zone, QRectF box) {
        const QFont f = Font(7.5, true);
        const std::string title = T(kTextZone) + " " + std::to_string(zone + 1) + ": " +
                                  std::to_string(plot.peak) + " / " +
                                  std::to_string(plot.threshold);
        Place(Elided(title, f, box.width()), f, box.left(), box.top(), box.width());
        const QRectF area(box.left(), box.top() + LineHeight(f) + 2, box.width(),
                          box.height() - LineHeight(f) - 2);
        const auto frame = [&] {
            painter_.setPen(QPen(QColor(0x5D, 0x5D, 0x5D), 0.6));
            painter_.drawRect(area);
            painter_.setPen(Qt::black);
        };
        // With no readings there is no time axis to scale, so only the title and the empty frame
        // are drawn.
        if (plot.samples.empty()) return frame();
        const int64_t t0 = plot.samples.front().timeMs;
        // At least 1 ms, so that a single reading, or several with the same time, does not divide
        // by zero.
        const auto span =
            static_cast<double>(std::max<int64_t>(1, plot.samples.back().timeMs - t0));
        // Maps a time and a level to a point in the area: the first reading is at the left edge,
        // the last at the right, level 0 at the bottom and 127 at the top. With readings from 1000
        // to 3000 ms, 1500 lies a quarter of the way across.
        const auto at = [&](int64_t t, int level) {
            return QPointF(area.left() + area.width() * static_cast<double>(t - t0) / span,
                           area.bottom() - area.height() * level / 127.0);
        };
        // The crossing's time, shaded; the threshold, dashed; the levels, a line.
        painter_.fillRect(QRectF(at(plot.startMs, 127), at(plot.endMs, 0)),
                          QColor(0xF1, 0xF2, 0xF2));
        QPen dashed(QColor(0xC8, 0x31, 0x31), 0.8, Qt::DashLine);
        painter_.setPen(dashed);
        painter_.drawLine(at(t0, plot.threshold),
                          at(t0 + static_cast<int64_t>(span), plot.threshold));
        QPainterPath path;
        for (size_t i = 0; i < plot.samples.size(); ++i) {
            const QPointF p = at(plot.samples[i].timeMs, plot.samples[i].level);
            i == 0 ? path.moveTo(p) : path.lineTo(p);
        }
        painter_.setPen(QPen(QColor(0x31, 0x64, 0x31), 1.2));
        painter_.drawPath(path);
        frame();
    }

    void Plots(const ReportData& d) {
        if (!d.walkTest) return;
        NewPage();
        Heading(T(kTextWalkTest), 13);
        const double gap = 12;
        // Three plots and two gaps share the width: (511 - 24) / 3 is about 162 points each.
        const double w = (width_ - 2 * gap) / 3;
        const double h = 120;
        for (int z = 0; z < 12; ++z) {
            // The cursor moves only when a new row of three begins, at zones 3, 6 and 9. Need
            // comes after that move and before the box is made, so a row is never split between
            // pages.
            if (z % 3 == 0 && z > 0) y_ += h + gap;
            if (z % 3 == 0) Need(h);
            const QRectF box((w + gap) * (z % 3), y_, w, h);
            if (d.plots[z]) {
                Plot(*d.plots[z], z, box);
            } else {
                const QFont f = Font(7.5, true);
                // A zone without a crossing keeps its place in the grid and shows its verdict
                // instead of a plot, so the other zones do not move up.
                Place(T(kTextZone) + " " + std::to_string(z + 1), f, box.left(), box.top(),
                      box.width());
                Place(Elided(Verdict(d.walk[z]), Font(7.5), box.width()), Font(7.5), box.left(),
                      box.top() + LineHeight(f), box.width());
            }
        }
        // Closes the last row, which the loop leaves open, so that the journal starts below the
        // plots.
        y_ += h + gap;
    }

    // The heading carries the time from which the journal is listed. Kind and text have blank
    // headers, and the text column stretches, so each event takes exactly one line and a long text
    // is elided.
    void Journal(const ReportData& d) {
        Heading(T(kTextJournal) + " (" + TimeText(d.journalSinceUtcMs) + ")");
        std::vector<std::vector<std::string>> rows;
        for (const EventLine& e : d.journal)
            rows.push_back({TimeText(e.utcMs), e.kind, e.text});
        Table({{T(kTextDateTime)}, {""}, {"", false, true}}, rows, 8);
    }

    void Backup(const ReportData& d) {
        NewPage();
        // The heading names the file; its whole path follows on a line of its own, shortened in
        // the middle when the page is too narrow for it.
        const std::string path = d.backupPath;
        // Without a slash, find_last_of gives npos, and adding 1 wraps it to 0, so the whole path
        // is taken as the name.
        const std::string name = path.substr(path.find_last_of('/') + 1);
        Heading(core::FillIn(T(kTextBackupFile), {name}), 11);
        const QFont f = Font(8.5, false, true);
        Place(Elided(path, Font(8), width_ - kPad, Qt::ElideMiddle), Font(8), kPad, y_,
              width_ - kPad);
        y_ += LineHeight(f) * 1.5;
        std::istringstream in(d.backupText);
        // One printed line for each line of the backup, with a page break allowed between any two.
        // A line wider than the page is elided, not wrapped.
        for (std::string line; std::getline(in, line);) {
            Need(LineHeight(f));
            Place(Elided(line, f, width_ - kPad), f, kPad, y_, width_ - kPad);
            y_ += LineHeight(f);
        }
    }

    std::string Elided(const std::string& text, const QFont& f, double room,
                       Qt::TextElideMode mode = Qt::ElideRight) const {
        return QFontMetricsF(f, &writer_).elidedText(Q(text), mode, room).toStdString();
    }

    // Writer, texts and result are only referred to, so they must outlive the renderer, which
    // paints on the writer until Draw ends.
    QPdfWriter& writer_;
    const core::TextTable& texts_;
    int total_;
    PdfResult& result_;
    QPainter painter_;
    QFont body_;
    double width_ = 0;
    double height_ = 0;
    // Top of the next item, measured from the top of the area inside the margins.
    double y_ = 0;
    // Starts at 1 because beginning to paint already opens the first page.
    int page_ = 1;
};

// Shared by both runs, because the page count of the first holds for the second only if size,
// margins and resolution are the same. Must run before the painter begins.
void SetUp(QPdfWriter& writer, const ReportData& data, const core::TextTable& texts) {
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 units per inch one painter unit is one point, so all sizes in the renderer can be
    // given in points.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Point);
    writer.setTitle(Q(Text(texts, kTextReportTitle) + " " + data.site));
    writer.setCreator(QStringLiteral("vemra"));
}

} // namespace

PdfResult WriteReportPdf(const ReportData& data, const core::TextTable& texts,
                         const std::string& path) {
    PdfResult result;
    // A first run into memory counts the pages, so every page can say "of N".
    int pages = 0;
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        SetUp(writer, data, texts);
        // The counting run fills a result of its own, so its measured texts do not appear a second
        // time in the one returned.
        PdfResult counting;
        if (!Renderer(writer, texts, 0, counting).Draw(data)) {
            result.error = "the PDF writer could not start";
            return result;
        }
        pages = counting.pages;
    }
    // Writes beside the target and renames at the end, so a run that fails to start does not
    // overwrite an earlier report at this path.
    const std::string temp = path + ".part";
    {
        // The inner block ends the writer before the rename, so the file has been finished and
        // closed by then.
        QPdfWriter writer(Q(temp));
        SetUp(writer, data, texts);
        if (!Renderer(writer, texts, pages, result).Draw(data)) {
            result.error = "cannot write " + path;
            std::remove(temp.c_str());
            return result;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        result.error = "cannot write " + path;
        std::remove(temp.c_str());
        return result;
    }
    // Set only after the rename, so ok means that the report stands under its final name. Each
    // failure before it returns with an error text instead.
    result.ok = true;
    return result;
}

// Compares the ending without regard to case: "Site.PDF" gives "Site.json" and "site" gives
// "site.json". A name that is nothing but ".pdf" counts as having no ending and gives ".pdf.json".
std::string BackupPathFor(const std::string& pdfPath) {
    const std::string ext = ".pdf";
    if (pdfPath.size() > ext.size()) {
        std::string tail = pdfPath.substr(pdfPath.size() - ext.size());
        std::transform(tail.begin(), tail.end(), tail.begin(), ::tolower);
        if (tail == ext) return pdfPath.substr(0, pdfPath.size() - ext.size()) + ".json";
    }
    return pdfPath + ".json";
}

std::optional<CrossingPlot> WeakestCrossingPlot(const walktest::WalkTest& test, int zone,
                                                size_t context) {
    const auto& crossings = test.Crossings(zone);
    if (crossings.empty()) return std::nullopt;
    // The lowest peak wins, and the strict comparison keeps the earliest in the list among equals.
    const walktest::Crossing* weakest = &crossings.front();
    for (const walktest::Crossing& c : crossings)
        if (c.peak < weakest->peak) weakest = &c;
    CrossingPlot plot;
    plot.samples = walktest::CrossingSamples(test, *weakest, context);
    // Takes the threshold stored with the crossing, so the dashed line shows the value that
    // belongs to that crossing.
    plot.threshold = weakest->threshold;
    plot.startMs = weakest->startMs;
    plot.endMs = weakest->endMs;
    plot.peak = weakest->peak;
    return plot;
}

// Replaces only the walk-test fields and leaves site, device and journal data as they were.
// Setting walkTest is what makes the renderer draw these sections. Each zone's plot uses the
// default context of 4 readings either side.
void FillWalkTest(ReportData& data, const walktest::WalkTest& test) {
    data.walkTest = true;
    data.crossingsWanted = test.Wanted();
    for (int z = 0; z < 12; ++z) {
        data.walk[z] = test.Summary(z);
        data.plots[z] = WeakestCrossingPlot(test, z);
    }
    data.nuisances = test.Nuisances();
}

} // namespace report
