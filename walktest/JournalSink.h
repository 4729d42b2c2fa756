// The walk test and the journal: crossings and nuisance alarms written as zone alarms with the
// walk test's details, read back for a report, and the report's head kept in the journal's file.
#pragma once

#include "journal/Journal.h"
#include "walktest/CrossingEvent.h"
#include "walktest/Recorder.h"

#include <functional>
#include <string>
#include <vector>

namespace walktest {

class JournalSink : public EventSink {
public:
    // sensitivity gives a zone's (0-based) sensitivity as the record holds it now.
    JournalSink(journal::Journal& journal, std::string port, int logic,
                std::function<int(int zone)> sensitivity);
    void Crossed(const Crossing& crossing, const std::vector<Sample>& samples, int wanted) override;
    void NuisanceSeen(const Nuisance& nuisance) override;

private:
    journal::Journal& journal_;
    std::string port_;
    int logic_;
    std::function<int(int)> sensitivity_;
};

// The walk test's crossings journalled for a detector since sinceMs, oldest first.
std::vector<CrossingEvent> JournalledCrossings(const journal::Journal& journal,
                                               const std::string& port, int logic, int64_t sinceMs);
// Whether an event is one of the walk test's own.
bool IsWalkTestEvent(const journal::Event& event);

// Site, location and technician, typed once and kept with the journal.
struct ReportHead {
    std::string site;
    std::string location;
    std::string technician;
};
ReportHead LoadReportHead(const journal::Journal& journal);
void SaveReportHead(journal::Journal& journal, const ReportHead& head);

} // namespace walktest
