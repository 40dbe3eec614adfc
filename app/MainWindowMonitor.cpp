// The window's side of the call path: the station's sinks made at start-up
// as the settings want them.

#include "app/MainWindow.h"

#include "blocklist/BlockList.h"
#include "app/ContactsService.h"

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
    sources.blocked = [this](const std::string& number, const std::string& e164) {
        const BlockList* list = blockList.load();
        return list && list->blocked(number, e164);
    };
    // The phone book file is asked first; the address books answer from
    // their index at once, also while they sync.
    if (contactsService) {
        contactsService->apply();
        sources.contacts = [contacts = &contactsService->contacts()](const std::string& number,
                                                                     const std::string& e164) {
            return contacts->lookUp(number, e164);
        };
    }
    station.startSinks(history.safeText(), logName.safeText(), std::move(publish),
                       std::move(sources));
    station.startAlerts([this] { return AlertSettings::read(&profile); });
}
