// The bus overview screen: every detector of one port live in tiles, polled by the bus scheduler,
// reached from the working screen and from the automatic search's found list.
#pragma once

#include "monitor/BusScheduler.h"
#include "ui/overview/OverviewTiles.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <mutex>
#include <vector>

namespace framework {
class TButton;
class TLabel;
class TPanel;
} // namespace framework

namespace ui {

class TfrmMain;

// Lives as a child of the main window (so it goes with it, before the program's line).
class BusOverview : public QObject, private monitor::BusObserver {
public:
    enum class From { None, Working, Search };

    explicit BusOverview(TfrmMain& form);
    ~BusOverview() override;

    // The overview of the main window (made by CreateBusOverview).
    static BusOverview* Of(TfrmMain& form);

    // Opens the overview over the connected detector's bus: the poll thread pauses between its
    // passes and the scheduler takes the line.
    void OpenFromWorking();
    // Opens it over the port of the found list's selected entry (the first when none is).
    void OpenFromSearch();
    // Back: the screen it came from, as it was.
    void Back();
    // A tile's detector in the working screen, connected as the screen it came from connects.
    void OpenDetector(int address);

    From OpenedFrom() const { return from; }
    bool Running() const { return scheduler != nullptr; }
    // The logic numbers of the tiles, in order.
    std::vector<int> Addresses() const;
    // Copies what the scheduler told into the tiles (the refresh timer's tick).
    void Refresh();

    framework::TPanel* pnBusOverview = nullptr;
    framework::TLabel* lbBusOverview = nullptr;
    framework::TLabel* lbBusOverviewHint = nullptr;
    framework::TButton* btBusOverviewBack = nullptr;
    framework::TButton* btBusOverviewWorking = nullptr; // in the working screen's state strip
    framework::TButton* btBusOverviewSearch = nullptr;  // beside the found list
    OverviewTiles* tiles = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Identified(int address, int typeCode) override;
    void Reading(const monitor::DetectorReading& reading) override;
    void OnlineChanged(int address, bool online) override;

    void Start(const std::vector<monitor::BusDetector>& detectors);
    void StopScheduler();
    void PlaceEntryButtons();

    TfrmMain& form;
    From from = From::None;
    std::unique_ptr<monitor::BusScheduler> scheduler;
    QTimer refresh;
    mutable std::mutex mutex; // guards shared, written by the scheduler's thread
    std::vector<TileState> shared;
};

// Makes the overview and its two entry buttons; the main window's constructor calls it.
void CreateBusOverview(TfrmMain& form);

} // namespace ui
