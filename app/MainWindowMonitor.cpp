// The window's side of the call path: the station's sinks made at start-up
// as the settings want them.

#include "app/MainWindow.h"

#include "settings/AlertSettings.h"
#include "settings/FileSettings.h"
#include "settings/NetworkSettings.h"

void MainWindow::startSinks(const OString& logName) {
    const OString history = FileSettings::read(profile).historyFile(places);
    std::optional<PublishSettings> publish;
    if (PublishSettings settings = NetworkSettings::read(&profile); settings.enabled) {
        publish = std::move(settings);
    }
    CallDesk::Sources sources;
    sources.book = [this] { return phonebook.load(); };
    sources.plan = [this] { return numberPlan(); };
    station.startSinks(history.safeText(), logName.safeText(), std::move(publish),
                       std::move(sources));
    station.startAlerts([this] { return AlertSettings::read(&profile); });
}
