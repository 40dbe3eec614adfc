#pragma once
// The program's address books: the Contacts object the call desk asks after
// the phone book, made from the Contacts settings, and the answers to what a
// later start (`ringtrak --contacts ...`) asks of the running program over
// the instance socket (see ContactsSetup). The settings file stays the
// running program's alone: a later start never writes it behind its back.
//
// Threads: made and destroyed on the main thread; start on the start-up
// thread; contacts(), apply and the requests from any thread. Requests run
// on the instance service's threads; the destructor waits for those under
// way and wakes one waiting for a sync.

#include "contacts/Contacts.h"
#include "lib/profile/OProfile.h"

#include <memory>
#include <string>

class ContactsService {
public:
    // settings: the program's, which outlives the service.
    ContactsService(std::string cacheFolder, OProfile& settings,
                    std::function<std::shared_ptr<const NumberPlan>()> plan);
    ~ContactsService();
    ContactsService(const ContactsService&) = delete;
    ContactsService& operator=(const ContactsService&) = delete;

    // Reads the sources and the interval from the settings and hands them to
    // the contacts, which load their caches and sync.
    void apply();
    Contacts& contacts() { return *book; }
    // Answers later starts' requests from now on.
    void serve();

    // One request of a later start, answered as ContactsSetup says. Public
    // for the instance service's handler.
    std::string answer(const std::string& request);

private:
    OProfile& settings;
    std::unique_ptr<Contacts> book;
};
