// The plot of an alarm's twelve zone levels, with the alarm zone's threshold and its start and end.
#pragma once

#include "journal/Event.h"

#include <QWidget>

#include <string>
#include <vector>

namespace ui {

class JournalPlot : public QWidget {
public:
    explicit JournalPlot(QWidget* parent);
    // Nothing to draw until an alarm is given; `caption` goes above the plot.
    void SetAlarm(const journal::Event& alarm, std::vector<journal::LevelSample> levels,
                  const std::string& caption);
    void Clear();
    bool HasAlarm() const { return alarm_.alarm.has_value(); }
    size_t SampleCount() const { return levels_.size(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    journal::Event alarm_;
    std::vector<journal::LevelSample> levels_;
    std::string caption_;
};

} // namespace ui
