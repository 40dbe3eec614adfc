/*
 * Keeps the contacts of several sources in memory and names callers from an index, while one
 * background thread brings the sources up to date. Public methods change shared fields under a
 * lock and wake the thread through an eventfd; the thread copies those fields, syncs the books
 * that are due, publishes new contacts, rebuilds the index, runs the callbacks and sleeps in poll.
 * Contact lists and the index are not altered once published but replaced through shared pointers,
 * so a reader holds a lock just long enough to copy a pointer and a look-up does not wait for a
 * sync.
 */
#include "contacts/Contacts.h"

#include "contacts/CardDavBook.h"
#include "contacts/DavClient.h"
#include "contacts/SourceCache.h"
#include "contacts/VCardFolder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace {

using Clock = std::chrono::steady_clock;

// Changes in a folder come in bursts (a sync tool writes many files): one
// scan after the burst settles, well within the 2 s a change may take.
constexpr auto FOLDER_SETTLE = std::chrono::milliseconds(250);

// Wall-clock time, because `since` is saved in the cache file and shown to the user. Waits use the
// steady Clock, which a change of the system time does not move.
long long nowSeconds() {
    return static_cast<long long>(std::time(nullptr));
}

// The bytes a line's number is made of: "030 123-45" -> "03012345".
std::string plainForm(const std::string& written) {
    std::string out;
    for (char c : written) {
        if (NumberPlan::isPlainByte(c)) {
            out += c;
        }
    }
    return out;
}

// One source with its cache and its schedule. It is shared by pointer: when new settings drop a
// book that the thread is syncing, it lives on until the thread lets go of it.
struct Book {
    ContactSource source;
    std::string cacheFile;
    // A source the settings dropped: its cache is deleted and never written again.
    std::mutex saveLock;
    bool forgotten = false;
    // The sync thread's own once the book is published.
    SourceCache cache;
    // Under Impl::lock: what the index and the listing read, and the state.
    std::shared_ptr<const std::vector<Contact>> contacts;
    SourceState state;
    // The sync thread's.
    bool due = true;
    // The inotify watch descriptor; -1 while the folder is not watched, and for address books.
    int watch = -1;
    // Has a meaning only while `settling` is true.
    Clock::time_point settleAt{};
    bool settling = false;
    // An unreachable book is tried again sooner than the interval, each
    // time waiting twice as long, up to the interval.
    std::chrono::seconds backoff{0};
    // Has a meaning only while `backoff` is above zero.
    Clock::time_point retryAt{};
    // The server asked for Digest.
    bool digest = false;
};

// Copies the contacts in the order of the card keys, which decides who wins when two cards of a
// source share a number. A change needs a new snapshot: readers may still be walking through the
// old one without a lock.
std::shared_ptr<const std::vector<Contact>> snapshotOf(const SourceCache& cache) {
    auto all = std::make_shared<std::vector<Contact>>();
    all->reserve(cache.contactCount());
    for (const auto& [key, card] : cache.cards) {
        all->insert(all->end(), card.contacts.begin(), card.contacts.end());
    }
    return all;
}

// The label is left out on purpose: renaming a source keeps its book, contacts and state. A new
// password or CA file makes a new book, which is then synced at once.
bool sameAccount(const ContactSource& a, const ContactSource& b) {
    return a.id == b.id && a.kind == b.kind && a.location == b.location && a.user == b.user &&
           a.password == b.password && a.caFile == b.caFile;
}

// A label for a source the user named none: the folder's or the book's name.
std::string defaultLabel(const ContactSource& s) {
    std::string path = s.location;
    if (s.kind == ContactSource::CARDDAV) {
        const auto scheme = path.find("://");
        const auto slash = path.find('/', scheme == std::string::npos ? 0 : scheme + 3);
        path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    const auto last = path.rfind('/');
    const std::string name = last == std::string::npos ? path : path.substr(last + 1);
    return name.empty() ? s.location : name;
}

// One finished build of the look-up tables. Hit::source is the position in `labels`, which is also
// the order of the settings. `country` and `area` are those of the number plan that byE164 was
// built with, so that a look-up can tell when the plan has changed.
struct Index {
    struct Hit {
        std::string name;
        std::size_t source;
    };
    std::string country, area;
    std::vector<std::string> labels;
    std::unordered_map<std::string, Hit> byNumber;
    std::unordered_map<std::string, Hit> byE164;
};

} // namespace

// settingLock is the outer lock and may be held while another is taken. `lock`, indexLock and a
// book's saveLock are not nested in one another; keep it so, as the thread and the public methods
// take them in different orders.
struct Contacts::Impl {
    std::string folder;
    std::function<std::shared_ptr<const NumberPlan>()> plan;

    // setSources, one at a time.
    std::mutex settingLock;
    mutable std::mutex lock;
    std::vector<std::shared_ptr<Book>> books;
    std::chrono::minutes interval{15};
    std::chrono::seconds firstRetry{60};
    bool syncAll = false;
    std::vector<std::function<void(const std::vector<SourceState>&)>> waiting;
    std::function<void()> changed;
    // Counts the builds of the index; indexGeneration, under indexLock, is the number of the one
    // installed.
    unsigned long long generation = 0;

    mutable std::mutex indexLock;
    std::shared_ptr<const Index> index;
    unsigned long long indexGeneration = 0;
    // Set by a look-up that meets a changed number plan, cleared by the rebuild that follows.
    // Mutable because the look-up is const.
    mutable std::atomic<bool> planMoved{false};

    std::atomic<bool> stop{false};
    int wakeFd = -1;
    int inotifyFd = -1;
    std::thread thread;

    // Adds one to the eventfd counter, so several wake-ups before the thread reads it fold into
    // one. The result can be ignored: a write that would overflow the counter fails, but then the
    // counter is already set and poll returns anyway.
    void wake() const {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    std::shared_ptr<const Index> currentIndex() const {
        std::lock_guard hold(indexLock);
        return index;
    }

    // May run on the sync thread and in setSources at the same time. The build takes its number
    // under the same lock as the list of books, so a higher number means a list at least as new.
    // The slow part runs without `lock`.
    void rebuildIndex() {
        std::vector<std::pair<std::string, std::shared_ptr<const std::vector<Contact>>>> parts;
        unsigned long long gen;
        {
            std::lock_guard hold(lock);
            gen = ++generation;
            for (const auto& b : books) {
                parts.emplace_back(b->state.label, b->contacts);
            }
        }
        // Cleared before the plan is read: a look-up that sees a later change sets it again, and
        // that change is not lost.
        planMoved = false;
        const std::shared_ptr<const NumberPlan> p = plan ? plan() : nullptr;
        auto next = std::make_shared<Index>();
        if (p) {
            next->country = p->country();
            next->area = p->areaCode();
        }
        for (std::size_t s = 0; s < parts.size(); ++s) {
            next->labels.push_back(parts[s].first);
            if (!parts[s].second) {
                continue;
            }
            for (const Contact& c : *parts[s].second) {
                for (const std::string& written : c.numbers) {
                    const std::string plain = plainForm(written);
                    // emplace keeps an entry that is already there, so for a number held by two
                    // sources the one listed first in the settings wins, and within a source the
                    // earlier contact.
                    if (!plain.empty()) {
                        next->byNumber.emplace(plain, Index::Hit{c.name, s});
                    }
                    // Without a number plan only the plain form can be looked up.
                    if (p) {
                        const std::string e164 = p->writtenToE164(written);
                        if (!e164.empty()) {
                            next->byE164.emplace(e164, Index::Hit{c.name, s});
                        }
                    }
                }
            }
        }
        std::lock_guard hold(indexLock);
        // If build 7 is overtaken by build 8, it ends here without effect instead of bringing back
        // an older list.
        if (gen > indexGeneration) {
            indexGeneration = gen;
            index = std::move(next);
        }
    }

    std::vector<SourceState> statesNow() const {
        std::lock_guard hold(lock);
        std::vector<SourceState> out;
        for (const auto& b : books) {
            out.push_back(b->state);
        }
        return out;
    }

    // `cards`: the contacts differ. `state`: what the user sees of the source may differ.
    struct Outcome {
        bool cards = false;
        bool state = false;
    };

    // Runs on the sync thread. The transfer is done with no lock held, since it may take long, on
    // a copy of the state that is written back at the end. A DavFailure becomes part of the state
    // instead of leaving this method.
    Outcome syncBook(const std::shared_ptr<Book>& book) {
        SourceState state;
        bool cardsChanged = false;
        {
            std::lock_guard hold(lock);
            state = book->state;
        }
        const SourceState before = state;
        try {
            if (book->source.kind == ContactSource::CARDDAV) {
                DavClient client(book->source.user, book->source.password, book->source.caFile,
                                 &stop);
                // The client lives for one sync, so the book remembers whether Digest is needed.
                // It is stored after a failure too, and the next sync can start with it.
                if (book->digest) {
                    client.startWithDigest();
                }
                try {
                    cardsChanged = CardDavBook::sync(client, book->source.location, book->cache);
                } catch (const DavFailure&) {
                    book->digest = client.digest();
                    throw;
                }
                book->digest = client.digest();
            } else {
                cardsChanged = VCardFolder::sync(book->source.location, book->cache);
            }
            state.kind = SourceState::SYNCED;
            state.since = nowSeconds();
            state.reason.clear();
        } catch (const DavFailure& failure) {
            // A failure that comes while the program stops says nothing about the source, so
            // neither the state nor the cache file records it.
            if (stop) {
                return {};
            }
            const SourceState::Kind kind =
                failure.kind == DavFailure::REFUSED   ? SourceState::REFUSED
                : failure.kind == DavFailure::DAMAGED ? SourceState::DAMAGED
                                                      : SourceState::UNREACHABLE;
            // `since` marks when the trouble began. The same failure at 09:00, 09:01 and 09:03
            // stays "since 09:00"; another kind or reason starts anew.
            if (state.kind != kind || state.reason != failure.reason) {
                state.since = nowSeconds();
            }
            state.kind = kind;
            state.reason = failure.reason;
        }
        // Counted from the cache even after a failure, because contacts that are still held are
        // still used for look-ups.
        state.contacts = book->cache.contactCount();
        // The state is saved with the cards, so the next start can show it before the first sync.
        book->cache.kind = state.kind;
        book->cache.since = state.since;
        book->cache.reason = state.reason;
        {
            // Checking `forgotten` and writing must be one step: setSources sets the flag and
            // deletes the file under the same lock, so a sync that is still running cannot bring a
            // deleted cache back.
            std::lock_guard saving(book->saveLock);
            try {
                if (!book->forgotten) {
                    book->cache.save(book->cacheFile);
                }
            } catch (const std::exception&) {
                // The contacts stay in memory; the next sync tries again.
            }
        }
        const bool stateChanged = state.kind != before.kind || state.reason != before.reason ||
                                  state.contacts != before.contacts;
        // The index first: a state that says synced finds the new contacts.
        if (cardsChanged) {
            // Copied before `lock` is taken, which keeps look-ups of the state from waiting on a
            // large book.
            auto snapshot = snapshotOf(book->cache);
            {
                std::lock_guard hold(lock);
                book->contacts = std::move(snapshot);
            }
            rebuildIndex();
        }
        std::lock_guard hold(lock);
        book->state = state;
        // A synced state's "since" moves with every sync, and the dialog's text with it.
        return {cardsChanged, stateChanged || state.kind == SourceState::SYNCED};
    }

    // Called after each sync of a book. When the watch could not be added, for instance because
    // the folder does not exist, `watch` stays -1 and the next sync tries again.
    void watchFolder(Book& book) {
        if (book.source.kind != ContactSource::FOLDER || book.watch >= 0 || inotifyFd < 0) {
            return;
        }
        book.watch = ::inotify_add_watch(inotifyFd, book.source.location.c_str(),
                                         IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                             IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                             IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    }

    // Marks the folders the queued events name; an overflow marks them all.
    void readEvents(const std::vector<std::shared_ptr<Book>>& current) {
        // Aligned because the bytes are read in place as inotify_event structures.
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(inotifyFd, buffer, sizeof buffer);
            // The descriptor does not block, so this is reached once the queue is empty.
            if (n <= 0) {
                return;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                for (const auto& b : current) {
                    if ((event->mask & IN_Q_OVERFLOW) || b->watch == event->wd) {
                        // The first event of a burst sets the time and later ones do not move it,
                        // so a folder that changes without pause is still scanned 250 ms after the
                        // first event.
                        if (!b->settling) {
                            b->settling = true;
                            b->settleAt = Clock::now() + FOLDER_SETTLE;
                        }
                        // The kernel has dropped the watch, as it does when the folder is deleted.
                        // Setting -1 lets watchFolder add a new one after the next sync.
                        if (b->watch == event->wd && (event->mask & IN_IGNORED)) {
                            b->watch = -1;
                        }
                    }
                }
                // Events vary in size: `len` is the length of the name that follows, padding
                // included.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    // The sync thread. Callbacks run here with no lock held, so they may call states, listed or
    // syncNow, but they hold up syncing while they run and must not destroy the Contacts, which
    // would make the thread join itself.
    void run() {
        auto nextRound = Clock::now() + interval;
        std::vector<std::shared_ptr<Book>> watched;
        while (!stop) {
            std::vector<std::shared_ptr<Book>> current;
            bool all = false;
            std::vector<std::function<void(const std::vector<SourceState>&)>> answer;
            std::chrono::minutes every;
            std::chrono::seconds retry;
            {
                std::lock_guard hold(lock);
                current = books;
                all = syncAll;
                syncAll = false;
                // Taken together with syncAll, so a callback is answered by a pass that began
                // after its request. One that arrives during a pass waits for the next.
                answer.swap(waiting);
                every = interval;
                retry = firstRetry;
            }
            // Watches of books that left.
            for (const auto& w : watched) {
                // `watched` holds the books of the previous pass and so keeps a dropped one alive
                // until its watch is removed here.
                if (w->watch >= 0 &&
                    std::find(current.begin(), current.end(), w) == current.end()) {
                    ::inotify_rm_watch(inotifyFd, w->watch);
                    w->watch = -1;
                }
            }
            watched = current;
            const auto now = Clock::now();
            // The next round is counted from now, not from the missed time, so a long sync does
            // not leave several rounds to catch up on.
            if (now >= nextRound) {
                all = true;
                nextRound = now + every;
            }
            bool changedAny = false;
            for (const auto& b : current) {
                if (stop) {
                    break;
                }
                bool want = b->due || all;
                if ((b->settling && now >= b->settleAt) ||
                    (b->backoff.count() > 0 && now >= b->retryAt)) {
                    want = true;
                }
                if (!want) {
                    continue;
                }
                // A refused book waits for Sync now or new settings.
                if (!b->due && !answer.size() && b->state.kind == SourceState::REFUSED &&
                    !(b->settling && now >= b->settleAt)) {
                    continue;
                }
                // Cleared before the sync: folder events that arrive during it stay queued and set
                // `settling` again when they are read, so the folder gets another scan.
                b->due = false;
                b->settling = false;
                const Outcome outcome = syncBook(b);
                changedAny |= outcome.cards || outcome.state;
                // With a first retry of 60 s and an interval of 15 minutes the waits are 60, 120,
                // 240, 480 and then 900 s, where the cap replaces 960. Any other outcome sets the
                // wait back to zero.
                if (b->state.kind == SourceState::UNREACHABLE) {
                    b->backoff = b->backoff.count() == 0
                                     ? retry
                                     : std::min<std::chrono::seconds>(b->backoff * 2, every);
                    b->retryAt = Clock::now() + b->backoff;
                } else {
                    b->backoff = std::chrono::seconds(0);
                }
                watchFolder(*b);
            }
            // A look-up found a changed number plan. The contacts are the same, but their E.164
            // forms must be worked out again.
            if (planMoved) {
                rebuildIndex();
            }
            if (changedAny) {
                std::function<void()> tell;
                {
                    // Copied out and called without the lock, since the callback may well ask for
                    // the states.
                    std::lock_guard hold(lock);
                    tell = changed;
                }
                if (tell) {
                    tell();
                }
            }
            // Answered after the syncs and the index, so the states handed over match what
            // look-ups now find. This is reached on a stop as well.
            if (!answer.empty()) {
                const auto states = statesNow();
                for (auto& done : answer) {
                    if (done) {
                        done(states);
                    }
                }
            }
            // Sleep until the next round, a settled folder, or a wake-up.
            auto until = nextRound;
            for (const auto& b : current) {
                if (b->settling) {
                    until = std::min(until, b->settleAt);
                }
                if (b->backoff.count() > 0) {
                    until = std::min(until, b->retryAt);
                }
            }
            {
                // Requests may have come in while this pass was busy. Going round again at once
                // serves them without a sleep in between.
                std::lock_guard hold(lock);
                if (syncAll || !waiting.empty()) {
                    continue;
                }
                // `books` is read here, not `current`: setSources may have added a book during the
                // pass.
                for (const auto& b : books) {
                    if (b->due) {
                        until = Clock::now();
                    }
                }
            }
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            // poll ignores a negative descriptor, so without inotify the thread still runs by time
            // and wake-ups.
            pollfd fds[2] = {{wakeFd, POLLIN, 0}, {inotifyFd, POLLIN, 0}};
            // The conversion cuts off fractions, so one millisecond is added: with 0.4 ms left the
            // wait is 1 ms instead of a series of empty passes. A time already past gives 0 or 1,
            // and the upper limit of a minute merely causes an idle pass.
            const int ms = static_cast<int>(std::clamp<long long>(wait.count() + 1, 0, 60'000));
            if (::poll(fds, 2, ms) > 0) {
                if (fds[0].revents & POLLIN) {
                    uint64_t count;
                    // Reading sets the counter back to zero; otherwise poll would return at once
                    // from then on.
                    [[maybe_unused]] ssize_t n = ::read(wakeFd, &count, sizeof count);
                }
                if (fds[1].revents & POLLIN) {
                    readEvents(current);
                }
            }
            {
                std::lock_guard hold(lock);
                // The interval was changed since this pass began. Going from 15 minutes to 5 puts
                // the next round 5 minutes from now, whatever was left of the old one.
                if (interval != every) {
                    nextRound = Clock::now() + interval;
                }
            }
        }
        // Nobody waits for ever on a sync that will not come.
        std::vector<std::function<void(const std::vector<SourceState>&)>> left;
        {
            std::lock_guard hold(lock);
            left.swap(waiting);
        }
        const auto states = statesNow();
        for (auto& done : left) {
            done(states);
        }
    }
};

std::string SourceState::text() const {
    return textAt(nowSeconds());
}

// `now` is a parameter, so the text can be worked out for any moment; times of day are in the
// local time zone.
std::string SourceState::textAt(long long now) const {
    auto plural = [](long long n, const char* unit) {
        return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
    };
    auto clock = [&](long long when) {
        const std::time_t t = static_cast<std::time_t>(when), n = static_cast<std::time_t>(now);
        std::tm at{}, today{};
        localtime_r(&t, &at);
        localtime_r(&n, &today);
        char out[32];
        // Today's times show hours and minutes; other days need the date as well.
        const bool sameDay = at.tm_year == today.tm_year && at.tm_yday == today.tm_yday;
        std::strftime(out, sizeof out, sameDay ? "%H:%M" : "%Y-%m-%d %H:%M", &at);
        return std::string(out);
    };
    switch (kind) {
    case NEVER_SYNCED:
        return "never synced";
    case SYNCED: {
        // A clock set back after the sync would give a negative age; it is shown as "just now".
        // Ages are cut, not rounded: 119 s is "1 minute", 3600 s "1 hour", and from 86400 s on the
        // time itself is shown.
        const long long ago = std::max(0LL, now - since);
        if (ago < 60) {
            return "synced just now";
        }
        if (ago < 3600) {
            return "synced " + plural(ago / 60, "minute") + " ago";
        }
        if (ago < 86400) {
            return "synced " + plural(ago / 3600, "hour") + " ago";
        }
        return "synced " + clock(since);
    }
    case UNREACHABLE:
        return "unreachable since " + clock(since) + (reason.empty() ? "" : " (" + reason + ")");
    case REFUSED:
        return "refused: " + reason;
    case DAMAGED:
        return "damaged: " + reason;
    }
    return {};
}

// The thread starts last, when the descriptors and an empty index are in place, so neither it nor
// a look-up has to check for a missing index. The cache folder is made for its owner alone; if it
// exists already, mkdir fails and nothing changes.
Contacts::Contacts(std::string cacheFolder, std::function<std::shared_ptr<const NumberPlan>()> plan)
    : impl(std::make_unique<Impl>()) {
    impl->folder = std::move(cacheFolder);
    impl->plan = std::move(plan);
    ::mkdir(impl->folder.c_str(), 0700);
    // Neither descriptor blocks: wake must not hold up its caller, and readEvents reads until
    // nothing is left.
    impl->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    impl->inotifyFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    impl->index = std::make_shared<Index>();
    impl->thread = std::thread([this] { impl->run(); });
}

// `stop` is set before the wake-up so that the woken thread sees it, and the descriptors are
// closed after the join because the thread uses them to the end. Callbacks still waiting are run
// before this returns.
Contacts::~Contacts() {
    impl->stop = true;
    impl->wake();
    impl->thread.join();
    if (impl->inotifyFd >= 0) {
        ::close(impl->inotifyFd);
    }
    ::close(impl->wakeFd);
}

// Takes effect at once with the contacts from the cache files; the syncing follows on the thread.
// Calls are serialised by settingLock, so the comparison with the old list cannot be overtaken by
// another call.
void Contacts::setSources(std::vector<ContactSource> sources) {
    std::lock_guard setting(impl->settingLock);
    for (auto& s : sources) {
        if (s.label.empty()) {
            s.label = defaultLabel(s);
        }
    }
    std::vector<std::shared_ptr<Book>> old;
    {
        std::lock_guard hold(impl->lock);
        old = impl->books;
    }
    // next[i] is the book of sources[i]: the one it was, when its account
    // did not change, else a new one from its cache.
    std::vector<std::shared_ptr<Book>> next;
    for (auto& s : sources) {
        auto same = std::find_if(old.begin(), old.end(),
                                 [&](const auto& b) { return b && sameAccount(b->source, s); });
        if (same != old.end()) {
            // Moving the pointer out leaves a null in `old`. What is not null afterwards is a
            // dropped book, and a second identical source cannot take the same book.
            next.push_back(std::move(*same));
            continue;
        }
        // A new book starts out due, so the thread syncs it in its next pass. Until then the saved
        // contacts and state serve.
        auto book = std::make_shared<Book>();
        book->cacheFile = SourceCache::fileFor(impl->folder, s);
        book->cache = SourceCache::load(book->cacheFile, s);
        book->contacts = snapshotOf(book->cache);
        book->state.kind = book->cache.kind;
        book->state.since = book->cache.since;
        book->state.reason = book->cache.reason;
        book->state.contacts = book->cache.contactCount();
        book->source = s;
        next.push_back(std::move(book));
    }
    {
        std::lock_guard hold(impl->lock);
        // Under `lock`, because these books may be in use already. A book that was kept gets its
        // new label here.
        for (size_t i = 0; i < next.size(); ++i) {
            Book& b = *next[i];
            b.source.label = sources[i].label;
            b.state.id = b.source.id;
            b.state.label = b.source.label;
            b.state.location = b.source.location;
        }
        impl->books = next;
    }
    // The caches of sources no longer listed go with them: they hold the
    // numbers of people the user asked to forget. A cache a listed source
    // still reads (the same account with a new password) stays.
    for (const auto& b : old) {
        if (!b || std::any_of(next.begin(), next.end(),
                              [&](const auto& n) { return n->cacheFile == b->cacheFile; })) {
            continue;
        }
        // Waits for a save in progress. After that the flag stops further saves, so the file
        // deleted next stays deleted.
        std::lock_guard saving(b->saveLock);
        b->forgotten = true;
        ::unlink(b->cacheFile.c_str());
    }
    // Done here and not left to the thread, so that names from a removed source are no longer
    // found once this call returns.
    impl->rebuildIndex();
    impl->wake();
}

void Contacts::setInterval(std::chrono::minutes every) {
    {
        std::lock_guard hold(impl->lock);
        // At zero a round would be due on every pass and the thread would not rest.
        impl->interval = std::max(every, std::chrono::minutes(1));
    }
    impl->wake();
}

void Contacts::setFirstRetry(std::chrono::seconds after) {
    {
        std::lock_guard hold(impl->lock);
        // Zero must not get through: a backoff of zero means that no retry is planned, and
        // doubling it would change nothing.
        impl->firstRetry = std::max(after, std::chrono::seconds(1));
    }
    impl->wake();
}

// Answers from the current index without waiting for a sync. `number` is compared as it stands
// with the plain forms in the index, so it must not hold spaces or dashes.
std::optional<CallDesk::Contact> Contacts::lookUp(const std::string& number,
                                                  const std::string& e164) const {
    const auto index = impl->currentIndex();
    if (impl->plan && !impl->planMoved) {
        const auto p = impl->plan();
        const std::string country = p ? p->country() : std::string();
        const std::string area = p ? p->areaCode() : std::string();
        if (country != index->country || area != index->area) {
            // This look-up still uses the old index; the thread rebuilds it. The flag keeps later
            // look-ups from waking the thread again until then.
            impl->planMoved = true;
            impl->wake();
        }
    }
    // Points into the index, which the local shared pointer keeps alive even if a rebuild replaces
    // it meanwhile.
    const Index::Hit* best = nullptr;
    if (!number.empty()) {
        const auto found = index->byNumber.find(number);
        if (found != index->byNumber.end()) {
            best = &found->second;
        }
    }
    if (!e164.empty()) {
        const auto found = index->byE164.find(e164);
        // The source listed first wins over the kind of match: a plain hit in source 2 gives way
        // to an E.164 hit in source 0. Within the same source the plain hit stays.
        if (found != index->byE164.end() && (!best || found->second.source < best->source)) {
            best = &found->second;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return CallDesk::Contact{best->name, index->labels[best->source]};
}

// Returns at once; `done` is later called on the sync thread, or with the states as they are when
// the object is destroyed first.
void Contacts::syncNow(std::function<void(const std::vector<SourceState>&)> done) {
    {
        std::lock_guard hold(impl->lock);
        impl->syncAll = true;
        // An entry is added even without a callback: the thread tries refused books again only
        // when someone is waiting, and the empty function saves a check before the final calls.
        impl->waiting.push_back(done ? std::move(done)
                                     : std::function<void(const std::vector<SourceState>&)>(
                                           [](const std::vector<SourceState>&) {}));
    }
    impl->wake();
}

std::vector<SourceState> Contacts::states() const {
    return impl->statesNow();
}

// Gives one row per number, so a contact with three numbers appears three times. The rows are made
// after the lock is released; `contacts` is never null here because setSources fills it before a
// book is published.
std::vector<Listed> Contacts::listed() const {
    std::vector<std::pair<std::string, std::shared_ptr<const std::vector<Contact>>>> parts;
    {
        std::lock_guard hold(impl->lock);
        for (const auto& b : impl->books) {
            parts.emplace_back(b->state.label, b->contacts);
        }
    }
    std::vector<Listed> out;
    for (const auto& [label, contacts] : parts) {
        for (const Contact& c : *contacts) {
            for (const std::string& n : c.numbers) {
                out.push_back({c.name, n, label});
            }
        }
    }
    return out;
}

// The thread calls a copy, so the previous callback may still be running, or run once more, after
// this returns.
void Contacts::onChange(std::function<void()> changed) {
    std::lock_guard hold(impl->lock);
    impl->changed = std::move(changed);
}

// Reads the cache files alone, without a thread or a connection, so it tells how things stood at
// the last save. A source without a label keeps it empty here.
std::vector<SourceState> Contacts::cached(const std::string& cacheFolder,
                                          const std::vector<ContactSource>& sources) {
    std::vector<SourceState> out;
    for (const auto& s : sources) {
        const SourceCache cache = SourceCache::load(SourceCache::fileFor(cacheFolder, s), s);
        SourceState state;
        state.id = s.id;
        state.label = s.label;
        state.location = s.location;
        state.kind = cache.kind;
        state.since = cache.since;
        state.reason = cache.reason;
        state.contacts = cache.contactCount();
        out.push_back(std::move(state));
    }
    return out;
}

// Deletes just the file. A running Contacts that still lists the source would write it again at
// its next sync; there, setSources is the way to drop one.
void Contacts::forget(const std::string& cacheFolder, const ContactSource& source) {
    ::unlink(SourceCache::fileFor(cacheFolder, source).c_str());
}

std::vector<Discovered> Contacts::discover(const std::string& url, const std::string& user,
                                           const std::string& password, const std::string& caFile) {
    DavClient client(user, password, caFile);
    // Someone waits at the command line.
    client.setSilence(30);
    try {
        return CardDavBook::discover(client, url);
    } catch (const DavFailure& failure) {
        // Depends on the exact wording that DavClient uses as its reason, so the two must change
        // together. Without a user name the server was simply asked without credentials, and the
        // message says so.
        if (failure.reason == "wrong password") {
            throw ContactsError(user.empty() ? "the server wants a user name and password"
                                             : "wrong user name or password");
        }
        throw ContactsError(failure.reason);
    }
}
