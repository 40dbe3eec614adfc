#pragma once
// `ringtrak --contacts add|list|sync|remove`: the address books RingTrak
// reads where they live, without a window. While RingTrak runs with the
// same settings, every command is asked of it over the instance socket (it
// keeps the settings file and the sync); otherwise the command does the work
// itself.
//
//   add URL|FOLDER [--user NAME] [--name LABEL] [--cafile FILE] [--book NAME]
//       with --user the password is the first line of standard input, never
//       an argument; a server's address books are found and the login tried
//       at once, and each book becomes a source of its own (--book: only the
//       one whose name or last part of its URL is NAME)
//   list      each source's number, label, URL or folder, state and count
//   sync      every source now, also the refused ones
//   remove N

// The exit code: 0 done; 1 a source could not be reached, logged in to,
// synced or found, or the settings not written (the reason on standard
// error); 2 arguments not understood.
int runContactsCommand(int argc, const char* const* argv);
