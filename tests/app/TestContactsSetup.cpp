// The words a later start and the running program exchange about the
// address books: any text passes whole (a tab, a line end or a '%' in a
// label, a password), and an answer that is not one is refused rather than
// read in part.

#include "app/ContactsSetup.h"

#include <gtest/gtest.h>

namespace {

// Sends a source through a request and two states through an answer, and compares what comes back
// with what went in.
TEST(ContactsSetup, ASourceAndItsStatesPassWhole) {
    ContactSource s;
    s.kind = ContactSource::CARDDAV;
    // The "%20" must come back as it is, not as a space: a percent sign in the value has to be
    // escaped itself.
    s.location = "https://dav.example.org/books/a%20b/";
    s.user = "anna\tb";
    // Holds the literal text "%0A" beside a real line end, so an escape that mixes up the two is
    // caught.
    s.password = "p%0A\nw\td";
    s.label = "Family\nand friends";
    s.caFile = "/etc/ca 100%.pem";
    const std::string request = ContactsSetup::addRequest(s);
    EXPECT_EQ(request.find('\n'), std::string::npos) << "a request is one line";
    ContactSource back;
    ASSERT_TRUE(ContactsSetup::parseAdd(request, back));
    EXPECT_EQ(back.kind, s.kind);
    EXPECT_EQ(back.location, s.location);
    EXPECT_EQ(back.user, s.user);
    EXPECT_EQ(back.password, s.password);
    EXPECT_EQ(back.label, s.label);
    EXPECT_EQ(back.caFile, s.caFile);

    SourceState a;
    a.id = 3;
    a.label = s.label;
    a.location = s.location;
    a.kind = SourceState::REFUSED;
    a.since = 1767225600;
    a.reason = "wrong user name or password";
    a.contacts = 1200;
    // Leaves the time, reason and count at their defaults, so a sparsely filled state has to pass
    // too.
    SourceState b;
    b.id = 7;
    b.label = "Work";
    b.location = "/home/anna/cards";
    b.kind = SourceState::SYNCED;
    // The first line is the verdict, then comes one line for each source. The label of `a`
    // contains a line end, which would split its line if it were not escaped.
    const std::string answer =
        "ok\n" + ContactsSetup::stateLine(a) + "\n" + ContactsSetup::stateLine(b) + "\n";
    bool ok = false;
    std::string why;
    std::vector<SourceState> states;
    ASSERT_TRUE(ContactsSetup::parseAnswer(answer, ok, why, states));
    EXPECT_TRUE(ok);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].id, 3);
    EXPECT_EQ(states[0].label, a.label);
    EXPECT_EQ(states[0].kind, SourceState::REFUSED);
    EXPECT_EQ(states[0].since, a.since);
    EXPECT_EQ(states[0].reason, a.reason);
    EXPECT_EQ(states[0].contacts, 1200u);
    EXPECT_EQ(states[1].location, b.location);

    // Reuses the variables of the good answer on purpose: `ok` must turn false and the two earlier
    // states must be gone.
    ASSERT_TRUE(ContactsSetup::parseAnswer(
        "error\t" + ContactsSetup::escape("no\tsource 9\n") + "\n", ok, why, states));
    EXPECT_FALSE(ok);
    EXPECT_EQ(why, "no\tsource 9\n");
    EXPECT_TRUE(states.empty());
}

TEST(ContactsSetup, WhatIsNotARequestOrAnAnswerIsRefused) {
    ContactSource s;
    // In order: no fields, an unknown kind, an empty location, another command, and five fields
    // where six are needed.
    for (const char* request :
         {"contacts add", "contacts add\tgopher\t/a\t\t\t\t", "contacts add\tfolder\t\t\t\t\t",
          "contacts list", "contacts add\tfolder\t/a\t\t\t"}) {
        EXPECT_FALSE(ContactsSetup::parseAdd(request, s)) << request;
    }
    bool ok = false;
    std::string why;
    std::vector<SourceState> states;
    // In order: nothing, a foreign word, a source line cut short, one with seven fields whose
    // second is 9, an error without its reason, and an unknown verdict.
    for (const char* answer : {"", "front\n", "ok\nsource\t1\t1\n",
                               "ok\nsource\t1\t9\t0\t0\ta\tb\tc\n", "error\n", "maybe\n"}) {
        EXPECT_FALSE(ContactsSetup::parseAnswer(answer, ok, why, states)) << answer;
    }
}

} // namespace
