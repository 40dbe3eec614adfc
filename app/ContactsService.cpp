/*
 * Answers what a later start asks of the running program about its contact sources, and hands the
 * stored sources to the address books. A request enters at handle on a service thread, which
 * counts itself in the shared Gate and calls answer; that reads the states, waits for a sync, or
 * changes the settings and applies them. Request threads, sync callbacks and the destructor share
 * the Gate's one lock and condition variable, so a woken waiter tests its own condition again.
 */
#include "app/ContactsService.h"

#include "app/ContactsSetup.h"
#include "platform/desktop/Desktop.h"
#include "settings/ContactSettings.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// A sync asked for by a later start waits a little less than that start
// waits for its answer.
constexpr std::chrono::minutes SYNC_WAIT{9};

// What the instance service's threads reach: never freed, since a thread
// may load the handler just as the service goes. The service is reached only
// under the lock, and its end waits for the requests under way.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    // Null before serve and once the service has ended; handle then answers with an error.
    ContactsService* service = nullptr;
    // Requests between the two locked blocks of handle; the destructor waits for zero.
    int active = 0;
    // Bumped at a service's end: a request waiting for a sync gives up.
    int generation = 0;
};

Gate& gate() {
    static Gate* const g = new Gate;
    return *g;
}

void handle(PCSZ request, PSZ answer, ULONG room, PVOID) {
    Gate& g = gate();
    ContactsService* service = nullptr;
    {
        std::lock_guard hold(g.lock);
        service = g.service;
        if (service) {
            ++g.active;
        }
    }
    // Runs without the lock: a sync request may wait here for minutes, and its callback takes the
    // same lock. The count raised above keeps the service alive meanwhile.
    const std::string text =
        service ? service->answer(request ? request : "") : "error\tRingTrak is ending\n";
    std::snprintf(answer, room, "%s", text.c_str());
    if (service) {
        std::lock_guard hold(g.lock);
        --g.active;
        g.changed.notify_all();
    }
}

std::string error(const std::string& why) {
    return "error\t" + ContactsSetup::escape(why) + "\n";
}

std::string okWith(const std::vector<SourceState>& states) {
    std::string text = "ok\n";
    for (const SourceState& s : states) {
        text += ContactsSetup::stateLine(s) + "\n";
    }
    return text;
}

} // namespace

ContactsService::ContactsService(std::string cacheFolder, OProfile& settings,
                                 std::function<std::shared_ptr<const NumberPlan>()> plan)
    : settings(settings),
      book(std::make_unique<Contacts>(std::move(cacheFolder), std::move(plan))) {}

ContactsService::~ContactsService() {
    Gate& g = gate();
    std::unique_lock hold(g.lock);
    if (g.service == this) {
        g.service = nullptr;
    }
    ++g.generation;
    g.changed.notify_all();
    // The wait gives up the lock, so that requests under way can count themselves out. The book is
    // destroyed only after this body.
    g.changed.wait(hold, [&] { return g.active == 0; });
}

void ContactsService::apply() {
    const ContactSettings::Record record = ContactSettings::read(&settings);
    book->setInterval(record.interval);
    book->setSources(record.sources);
}

void ContactsService::serve() {
    {
        std::lock_guard hold(gate().lock);
        // Set before the handler is registered, so that the first request already finds the
        // service.
        gate().service = this;
    }
    (void)DskServeRequests(handle, nullptr);
}

std::string ContactsService::answer(const std::string& request) {
    if (request == "contacts list") {
        return okWith(book->states());
    }
    if (request == "contacts sync") {
        Gate& g = gate();
        struct Result {
            bool done = false;
            std::vector<SourceState> states;
        };
        // Shared with the callback, which may run after this request has timed out and returned.
        auto result = std::make_shared<Result>();
        book->syncNow([result](const std::vector<SourceState>& states) {
            std::lock_guard hold(gate().lock);
            result->states = states;
            result->done = true;
            gate().changed.notify_all();
        });
        std::unique_lock hold(g.lock);
        const int generation = g.generation;
        // Ends on the result, on a changed generation or after nine minutes. The second look at
        // done tells a finished sync from a service that is ending, which gets the same error as a
        // timeout.
        if (!g.changed.wait_for(hold, SYNC_WAIT,
                                [&] { return result->done || g.generation != generation; }) ||
            !result->done) {
            return error("the sync did not end in time");
        }
        return okWith(result->states);
    }
    if (request.rfind("contacts remove\t", 0) == 0) {
        // The prefix is 16 characters with its tab, so "contacts remove\t3" leaves "3". Text that
        // does not start with a number gives id 0.
        const std::string number = request.substr(16);
        const int id = std::atoi(number.c_str());
        const ContactSettings::Outcome outcome = ContactSettings::remove(&settings, id);
        if (!outcome.ok) {
            return error(outcome.why);
        }
        apply();
        std::vector<SourceState> removed;
        for (const ContactSource& s : outcome.sources) {
            removed.push_back(ContactsSetup::stateOf(s));
        }
        return okWith(removed);
    }
    ContactSource source;
    if (ContactsSetup::parseAdd(request, source)) {
        const ContactSettings::Outcome outcome = ContactSettings::add(&settings, {source});
        if (!outcome.ok) {
            return error(outcome.why);
        }
        apply();
        std::vector<SourceState> added;
        for (const ContactSource& s : outcome.sources) {
            added.push_back(ContactsSetup::stateOf(s));
        }
        return okWith(added);
    }
    return error("this RingTrak does not know the request");
}
