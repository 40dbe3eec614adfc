#pragma once
// Address books the user keeps elsewhere: CardDAV address books and folders
// of vCards (one .vcf per contact), each cached in the data folder, kept in
// step on a thread of their own and looked up by the call desk after the
// phone book file.
//
// Threads: the object is made and destroyed on one thread; setSources,
// setInterval, syncNow, states, listed and lookUp may be called from any
// thread. lookUp never waits for a sync: it reads an index that the sync
// thread builds aside and swaps in. The callbacks of syncNow and onChange
// run on the sync thread and must not call setSources or the destructor.

#include "calls/CallDesk.h"
#include "numbers/NumberPlan.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// One address book or folder, as the settings keep it.
struct ContactSource {
    // Stable, 1.., shown by `--contacts list`.
    int id = 0;
    enum Kind { CARDDAV, FOLDER } kind = FOLDER;
    // The user's name for it; default: the book's display name or folder name.
    std::string label;
    // The address book's collection URL as discovered, or the folder path.
    std::string location;
    // CardDAV only; the password is never logged.
    std::string user, password;
    // CardDAV only; empty: the system's CAs.
    std::string caFile;
};

// What the Contacts dialog and `--contacts list` show of a source.
struct SourceState {
    int id = 0;
    std::string label, location;
    enum Kind { NEVER_SYNCED, SYNCED, UNREACHABLE, REFUSED, DAMAGED } kind = NEVER_SYNCED;
    // UTC seconds: the last sync, or when it became unreachable, refused or damaged.
    long long since = 0;
    // What went wrong, for a user to act on: "wrong password", "HTTP 500",
    // "certificate not trusted", ...; empty when synced.
    std::string reason;
    std::size_t contacts = 0;
    // "synced 2 minutes ago", "unreachable since 10:02", "refused: wrong password".
    std::string text() const;
    // The same against a given moment (UTC seconds), for tests.
    std::string textAt(long long now) const;
};

// One address book found by discovery.
struct Discovered {
    std::string url;
    std::string displayName;
};

// One number of one contact, for the Phone book dialog.
struct Listed {
    std::string name;
    std::string number;
    // The source's label.
    std::string source;
};

struct ContactsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Contacts {
public:
    // cacheFolder: the data folder's contacts cache (one file per source),
    // made when missing; plan: the user's number plan for E.164 forms (may
    // answer null: numbers match only as written).
    Contacts(std::string cacheFolder, std::function<std::shared_ptr<const NumberPlan>()> plan);
    // Stops the sync thread; a sync under way is cut off.
    ~Contacts();
    Contacts(const Contacts&) = delete;
    Contacts& operator=(const Contacts&) = delete;

    // Loads the sources' caches at once (lookUp answers from them when this
    // returns, states() tells what the caches knew), then syncs them on the
    // sync thread. The cache of a source no longer listed is deleted. A
    // source whose id,
    // location, user, password or CA file changed is synced anew, refused or not.
    void setSources(std::vector<ContactSource> sources);
    // How often every source syncs; default 15 minutes. Folders are watched
    // besides and change within 2 s.
    void setInterval(std::chrono::minutes every);
    // An unreachable source is tried again after this (default a minute),
    // then after twice as long each time, up to the interval: a server back
    // from a restart or a laptop back on the network is in step soon.
    void setFirstRetry(std::chrono::seconds after);
    // Any thread, never waits for a sync: the contact's name (FN, else N,
    // else ORG) and the source's label. number: the digits as the line gave
    // them; e164: their E.164 form, may be empty. A contact's number matches
    // as written less its spaces and punctuation ("030 123-45" is 03012345),
    // or by its E.164 form in the plan. The first source in order that
    // knows the number wins; within a source the written form comes first.
    std::optional<CallDesk::Contact> lookUp(const std::string& number,
                                            const std::string& e164) const;
    // Syncs every source now, refused ones too; `done` gets each source's
    // state when all are done (called on the sync thread), once, also when
    // the object is destroyed before the sync is.
    void syncNow(std::function<void(const std::vector<SourceState>&)> done = {});
    std::vector<SourceState> states() const;
    std::vector<Listed> listed() const;
    // Called on the sync thread after a sync changed an index or a state.
    void onChange(std::function<void()> changed);

    // Blocking, for `--contacts add`: discovery (/.well-known/carddav,
    // current-user-principal, addressbook-home-set) and login. A URL that is
    // an address book itself is offered as it is. Throws ContactsError with
    // the reason a user can act on.
    // The sources' states and counts as their caches keep them (the state
    // survives a restart), NEVER_SYNCED for a source without one; reads
    // files only, starts no sync. Any thread.
    static std::vector<SourceState> cached(const std::string& cacheFolder,
                                           const std::vector<ContactSource>& sources);

    // Deletes a source's cache, for `--contacts remove` while no Contacts
    // object has it.
    static void forget(const std::string& cacheFolder, const ContactSource& source);

    static std::vector<Discovered> discover(const std::string& url, const std::string& user,
                                            const std::string& password, const std::string& caFile);

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};
