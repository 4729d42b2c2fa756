// The bus overview: its panel and entry buttons, the scheduler it runs while it shows, and the
// way back to the screen it came from.
#include "ui/overview/BusOverview.h"

#include "core/Language.h"
#include "core/Session.h"
#include "search/Configuration.h"
#include "search/Probe.h"
#include "ui/search/SearchState.h"
#include "ui/shell/DesignControls.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Palette.h"
#include "ui/shell/Startup.h"

#include <QEvent>

#include <algorithm>

namespace ui {

namespace {

// Polls a list of detectors on one port and shows them as tiles over the main window. The
// scheduler's callbacks write into shared under the mutex, and a timer copies shared into the
// tiles, so painting works on its own copy. Both ways in settle who has the line and build the
// detector list, then call Start; a non-null scheduler marks the overview as open. Both ways out
// stop the scheduler before the line is closed or handed back, and from tells them which screen to
// restore.
constexpr int kTitleLine = 190;
constexpr int kBackLine = 191;
constexpr int kHintLine = 196;
constexpr int kDetectorsOnLine = 197;

constexpr int kRefreshMs = 100;
constexpr int kHeadHeight = 56;
constexpr int kEntryWidth = 130;
constexpr int kEntryHeight = 26;

std::string Title(const core::TextTable& texts) {
    return texts.LangLineOr(kTitleLine, "Bus overview");
}

} // namespace

BusOverview::BusOverview(TfrmMain& f) : QObject(&f), form(f) {
    // Of finds the overview by this name.
    setObjectName("BusOverview");
    const core::TextTable& texts = form.program.texts;
    pnBusOverview =
        design::Panel(&form, "pnBusOverview", 0, 0, kMainClientWidth, kMainClientHeight, false);
    lbBusOverview = design::Label(pnBusOverview, "lbBusOverview", 16, 10, 22, Title(texts));
    lbBusOverviewHint =
        design::Label(pnBusOverview, "lbBusOverviewHint", 18, 36, 13,
                      texts.LangLineOr(kHintLine, "Click a detector to open it in the working "
                                                  "screen."));
    btBusOverviewBack = new TButton(pnBusOverview, "btBusOverviewBack");
    btBusOverviewBack->SetCaption(texts.LangLineOr(kBackLine, "Back"));
    btBusOverviewBack->SetBounds(kMainClientWidth - 16 - 110, 14, 110, 30);
    btBusOverviewBack->OnClick = [this] { Back(); };

    // The panel's widget is the Qt parent and deletes the tiles. They keep a reference to texts,
    // which has to outlive them.
    tiles = new OverviewTiles(pnBusOverview->Widget(), texts);
    tiles->setGeometry(0, kHeadHeight, kMainClientWidth, kMainClientHeight - kHeadHeight);
    tiles->onTileClicked = [this](int address) { OpenDetector(address); };

    btBusOverviewWorking = new TButton(form.working.pnTop, "btBusOverviewWorking");
    btBusOverviewWorking->SetCaption(Title(texts));
    btBusOverviewWorking->OnClick = [this] { OpenFromWorking(); };
    btBusOverviewSearch = new TButton(form.autoSearchScreen.pnAutoSearch, "btBusOverviewSearch");
    btBusOverviewSearch->SetCaption(Title(texts));
    btBusOverviewSearch->OnClick = [this] { OpenFromSearch(); };
    btBusOverviewSearch->Hide();
    // The buttons follow what they sit beside: the strip's width, the found list's showing.
    form.working.pnTop->Widget()->installEventFilter(this);
    form.autoSearchScreen.lbAutoSpisok->Widget()->installEventFilter(this);
    // The filters report later changes only, so the first placement is done here.
    PlaceEntryButtons();

    refresh.setInterval(kRefreshMs);
    connect(&refresh, &QTimer::timeout, this, [this] { Refresh(); });
}

BusOverview::~BusOverview() {
    // Members are destroyed in reverse order, shared and mutex before scheduler, so the scheduler
    // has to be stopped while the two its callbacks use still exist.
    StopScheduler();
}

BusOverview* BusOverview::Of(TfrmMain& f) {
    // Null until CreateBusOverview has run for this window.
    return f.findChild<BusOverview*>("BusOverview", Qt::FindDirectChildrenOnly);
}

void CreateBusOverview(TfrmMain& form) {
    // The pointer need not be kept: the window, as QObject parent, deletes the overview.
    new BusOverview(form);
}

bool BusOverview::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    // ShowToParent and HideToParent also come while the parent is hidden, when Show and Hide do
    // not; without them the search button would miss a list changed on a hidden panel.
    if (t == QEvent::Resize || t == QEvent::Move || t == QEvent::Show || t == QEvent::Hide ||
        t == QEvent::ShowToParent || t == QEvent::HideToParent) {
        if (watched == form.autoSearchScreen.lbAutoSpisok->Widget())
            btBusOverviewSearch->SetVisible(form.autoSearchScreen.lbAutoSpisok->Visible());
        PlaceEntryButtons();
    }
    // The filter just watches; the event still reaches its widget.
    return QObject::eventFilter(watched, event);
}

void BusOverview::PlaceEntryButtons() {
    TPanel* top = form.working.pnTop;
    // Right-aligned with 8 pixels to spare and centred in height: a strip 800 wide and 40 high
    // puts the button at 662, 7.
    btBusOverviewWorking->SetBounds(top->Width() - kEntryWidth - 8,
                                    (top->Height() - kEntryHeight) / 2, kEntryWidth, kEntryHeight);
    TListBox* list = form.autoSearchScreen.lbAutoSpisok;
    btBusOverviewSearch->SetBounds(list->Right() - kEntryWidth, list->Bottom() + 6, kEntryWidth,
                                   kEntryHeight);
}

std::vector<int> BusOverview::Addresses() const {
    std::vector<int> out;
    // Reads the widget's copy, not shared, so no lock is needed.
    for (const TileState& t : tiles->Tiles())
        out.push_back(t.address);
    return out;
}

void BusOverview::Identified(int address, int typeCode) {
    // The observer callbacks run on the scheduler's thread, so they change shared and leave the
    // widgets to Refresh. An address without a tile changes nothing.
    const std::lock_guard<std::mutex> guard(mutex);
    for (TileState& t : shared)
        if (t.address == address) t.typeCode = typeCode;
}

void BusOverview::Reading(const monitor::DetectorReading& reading) {
    const std::lock_guard<std::mutex> guard(mutex);
    for (TileState& t : shared)
        if (t.address == reading.address) {
            t.reading = reading;
            // The tile's header takes the model from the tile's own typeCode, not from the
            // reading.
            t.typeCode = reading.typeCode;
            t.read = true;
        }
}

void BusOverview::OnlineChanged(int address, bool online) {
    const std::lock_guard<std::mutex> guard(mutex);
    // The last reading stays, so a lost detector can still show its counters.
    for (TileState& t : shared)
        if (t.address == address) t.online = online;
}

void BusOverview::Refresh() {
    std::vector<TileState> copy;
    {
        const std::lock_guard<std::mutex> guard(mutex);
        // The lock covers the copy alone; the scheduler's thread does not wait for the widget.
        copy = shared;
    }
    tiles->SetTiles(std::move(copy));
}

void BusOverview::Start(const std::vector<monitor::BusDetector>& detectors) {
    {
        const std::lock_guard<std::mutex> guard(mutex);
        // The tiles must be in place before the scheduler starts, because the callbacks look them
        // up by address and would drop a reading that finds none.
        shared.clear();
        for (const monitor::BusDetector& d : detectors) {
            TileState t;
            t.address = d.address;
            // 0 stands for a type not known yet; the tile then shows no model name.
            t.typeCode = d.typeCode.value_or(0);
            t.reading.address = d.address;
            // Threshold lines are painted even before a reading, so they start at this value until
            // Reading replaces it.
            for (monitor::ZoneReading& z : t.reading.zones)
                z.threshold = search::kConnectThreshold;
            shared.push_back(t);
        }
    }
    // Replaces the tiles of an earlier opening at once instead of at the first tick.
    Refresh();
    const core::TextTable& texts = form.program.texts;
    lbBusOverview->SetCaption(
        Title(texts) + "  COM" + std::to_string(form.program.line.SettingsNow().number) + ": " +
        std::to_string(detectors.size()) + " " + texts.LangLineOr(kDetectorsOnLine, "detectors"));
    // BusObserver is a private base, so the conversion has to be made here; inside make_unique it
    // would not be accessible.
    scheduler = std::make_unique<monitor::BusScheduler>(form.program.line, detectors,
                                                        static_cast<monitor::BusObserver&>(*this));
    scheduler->Start();
    refresh.start();
    form.working.pnGeneral->Hide();
    form.autoSearchScreen.pnAutoSearch->Hide();
    pnBusOverview->Show();
    pnBusOverview->Widget()->raise();
}

void BusOverview::StopScheduler() {
    // Harmless when nothing runs, as in the destructor after Back. The reset also lets the
    // overview be opened again.
    refresh.stop();
    if (scheduler) scheduler->Stop();
    scheduler.reset();
}

void BusOverview::OpenFromWorking() {
    if (scheduler || form.wizard.active) return;
    Program& program = form.program;
    // Settings mode waits for its save or cancel, which only the poll thread sends.
    if (const core::KELDSENSOR* s = program.session.Record(); s && s->SettingsMode()) return;
    std::vector<monitor::BusDetector> detectors;
    const auto add = [&](int address, std::optional<int> type) {
        // The first entry for an address wins, so the record's known type is kept when the lists
        // below offer the same address without one.
        for (const monitor::BusDetector& d : detectors)
            if (d.address == address) return;
        detectors.push_back({address, type});
    };
    if (const core::KELDSENSOR* s = program.session.Record())
        add(s->Address(),
            s->DeviceType() != 0 ? std::optional<int>(s->DeviceType()) : std::nullopt);
    // Every detector the searches and the selection form's scans have seen on this port.
    for (const FoundEntry& e : form.autoSearch.foundEntries)
        if (e.comNumber == program.line.SettingsNow().number) add(e.address, std::nullopt);
    // 2 is what the automatic search stores for an answer of a supported type; 1, an unsupported
    // one, is left out.
    for (int a = 0; a < core::kBusAddresses; ++a)
        if (program.session.SelectAddrState(a) == 2) add(a, std::nullopt);
    // Tiles are laid out in list order, so this puts them in address order.
    std::sort(detectors.begin(), detectors.end(),
              [](const auto& x, const auto& y) { return x.address < y.address; });
    // The poll thread waits between two passes; the scheduler has the line meanwhile.
    program.poller.Pause();
    from = From::Working;
    Start(detectors);
}

void BusOverview::OpenFromSearch() {
    if (scheduler || form.autoSearch.foundEntries.empty()) return;
    Program& program = form.program;
    // Clamped at both ends: with three entries, -1 for no selection gives 0 and 5 gives 2.
    const int index = std::max(0, form.autoSearchScreen.lbAutoSpisok->ItemIndex());
    const FoundEntry chosen =
        form.autoSearch
            .foundEntries[std::min<size_t>(index, form.autoSearch.foundEntries.size() - 1)];
    std::vector<monitor::BusDetector> detectors;
    // The line runs at one speed at a time, so entries of the same port with another baud code are
    // left out.
    for (const FoundEntry& e : form.autoSearch.foundEntries)
        if (e.comNumber == chosen.comNumber && e.baudCode == chosen.baudCode)
            detectors.push_back({e.address, std::nullopt});
    buslink::PortSettings settings = search::SearchPortSettings(chosen.comNumber);
    settings.baudCode = chosen.baudCode;
    // Closed before the settings change, then opened with the new port number and speed.
    program.line.Close();
    program.line.Settings() = settings;
    // A port that does not open fails every exchange at once: the tiles show no link.
    program.line.Open();
    from = From::Search;
    Start(detectors);
}

void BusOverview::Back() {
    if (!scheduler) return;
    // The scheduler must be off the line before the poll thread resumes or the port closes.
    StopScheduler();
    pnBusOverview->Hide();
    if (from == From::Working) {
        form.working.pnGeneral->Show();
        form.program.poller.Resume();
    } else {
        form.program.line.Close();
        form.autoSearchScreen.pnAutoSearch->Show();
    }
    from = From::None;
    form.FocusMainAction();
}

void BusOverview::OpenDetector(int address) {
    if (!scheduler) return;
    // Kept because from is cleared before the branch below needs it.
    const From was = from;
    const int com = form.program.line.SettingsNow().number;
    StopScheduler();
    pnBusOverview->Hide();
    from = From::None;
    if (was == From::Working) {
        // As the selection form switches: the connect pauses the poll thread again (it is) and
        // resumes it on the detector chosen.
        form.working.pnGeneral->Show();
        form.program.selection.switchFromSelect = true;
        form.program.selection.selectedAddress = address;
        form.working.actVemraStart->Execute();
        return;
    }
    // The take-over behind imAutoNextClick probes on the port itself, so the line is released
    // first.
    form.program.line.Close();
    form.autoSearchScreen.pnAutoSearch->Show();
    const std::vector<FoundEntry>& entries = form.autoSearch.foundEntries;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].comNumber == com && entries[i].address == address) {
            // imAutoNextClick connects the selected entry. The search adds list rows and
            // foundEntries together, so one index fits both.
            form.autoSearchScreen.lbAutoSpisok->SetItemIndex(static_cast<int>(i));
            break;
        }
    form.imAutoNextClick();
}

} // namespace ui
