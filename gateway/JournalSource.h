// The journal as the event pump reads it: events in id order with the topic place of their
// detector, and the pump's cursor and open alarms kept in the journal's own file.
#pragma once

#include "gateway/EventPump.h"

#include <map>
#include <string>

namespace journal {
class Journal;
struct Event;
} // namespace journal

namespace gateway {

class JournalSource : public EventSource {
public:
    // `portTopics` maps the journal's port names ("COM3", a device path) to their topic names.
    JournalSource(journal::Journal& journal, std::string site,
                  std::map<std::string, std::string> portTopics);

    std::vector<StoredEvent> After(int64_t afterId, int limit) override;
    std::optional<StoredEvent> Reread(int64_t id) override;
    int64_t LoadCursor() override;
    void SaveCursor(int64_t id) override;
    std::vector<int64_t> LoadOpenAlarms() override;
    void SaveOpenAlarms(const std::vector<int64_t>& ids) override;

    // How a journal event goes out: "alarm-start" for an alarm, else the journal's kind name.
    StoredEvent Convert(const journal::Event& e) const;

private:
    journal::Journal& journal;
    std::string site;
    std::map<std::string, std::string> portTopics;
};

} // namespace gateway
