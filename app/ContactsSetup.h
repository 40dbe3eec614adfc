#pragma once
// What `ringtrak --contacts` and the running program do alike to the
// sources of the Contacts settings, and the words they exchange over the
// instance socket while RingTrak runs. The running program keeps the
// settings file in memory and writes it whole on every change, so a later
// start never writes the file behind its back: it asks the running one to
// add, remove, list and sync (see ContactsService).
//
// A request is one line: "contacts list", "contacts sync", "contacts
// remove<TAB>N", "contacts add<TAB>kind<TAB>location<TAB>user<TAB>password
// <TAB>label<TAB>ca file" (a source per request). The answer is "ok" or
// "error<TAB>why" on its first line, then a line per source concerned:
// "source<TAB>id<TAB>state<TAB>since<TAB>count<TAB>label<TAB>location<TAB>
// reason". Fields are escaped (%25, %09, %0A), so any text passes.

#include "contacts/Contacts.h"

#include <string>
#include <vector>

namespace ContactsSetup {

// The protocol's words.
std::string escape(const std::string& field);
std::vector<std::string> fields(const std::string& line);
std::string addRequest(const ContactSource& source);
// FALSE for a request that is not an add; source.id is 0.
bool parseAdd(const std::string& request, ContactSource& source);
std::string stateLine(const SourceState& state);
// The answer's source lines as states, its first line's verdict in ok and
// why. FALSE for an answer that is not one (an older program's, or none).
bool parseAnswer(const std::string& answer, bool& ok, std::string& why,
                 std::vector<SourceState>& states);

// A source's state as the settings name it, before any sync.
SourceState stateOf(const ContactSource& source);

} // namespace ContactsSetup
