// The verify command: the detector against a backup file, with read commands only.
#include "cli/Commands.h"
#include "cli/Verify.h"

namespace cli {

int CommandVerify(Session& s) {
    BackupData file;
    std::string error;
    // The file is read before the port is opened, so an unreadable one ends the command without an
    // exchange on the bus.
    if (!ReadBackupFile(*s.options.file, file, error))
        return s.out.Error(kFileError, "file", error);
    if (const int opened = s.Open(s.options.baudCode); opened != kOk) return opened;
    const int a = *s.options.address;

    DetectorReading reading;
    buslink::ExchangeFailure failure{};
    if (!ReadDetectorReadOnly(s.device, a, reading, failure, [] { PauseMs(10); }))
        return s.NoReply(a, failure);
    // ReadDetectorReadOnly fills in the type but not the model, so the name for the output is
    // looked up here. CompareWithFile does not look at it.
    reading.config.model = ModelText(s.texts, reading.config.type);

    const std::vector<Difference> differences = CompareWithFile(file, reading.config);
    cli::Json list = cli::Json::array();
    for (const Difference& d : differences) {
        s.out.Text(d.Text());
        cli::Json j = cli::Json::object();
        // Zone 0 stands for the detector itself, as in a type difference, and goes out as null
        // rather than as a zone number.
        j["zone"] = d.zone > 0 ? cli::Json(d.zone) : cli::Json();
        j["field"] = d.field;
        j["file"] = d.file;
        j["detector"] = d.detector;
        list.push_back(j);
    }
    const std::string who = "logic number " + std::to_string(a) + ", type " +
                            std::to_string(reading.config.type) + " " + reading.config.model;
    if (differences.empty())
        s.out.Text(who + ": same as " + *s.options.file);
    else
        s.out.Text(who + ": " + std::to_string(differences.size()) +
                   (differences.size() == 1 ? " difference from " : " differences from ") +
                   *s.options.file);

    cli::Json result = cli::Json::object();
    result["command"] = "verify";
    result["port"] = s.Label();
    result["address"] = a;
    result["file"] = *s.options.file;
    result["type"] = reading.config.type;
    result["model"] = reading.config.model;
    static const char* const kStates[] = {"normal", "alarm", "third"};
    // StateOf gives 0, 1, 2 or nothing, which keeps the index inside kStates; a further state
    // needs a word there too. An empty state becomes null.
    result["state"] = reading.state ? cli::Json(kStates[*reading.state]) : cli::Json();
    result["same"] = differences.empty();
    result["differences"] = list;
    s.out.Object(result);
    // A mismatch returns kDifferent, which lets a script tell it from a match.
    return differences.empty() ? kOk : kDifferent;
}

} // namespace cli
