#pragma once
// `ringtrak --import FILE`: contacts from a vCard or CSV file into the phone
// book the settings name, without a window. Prints every number added and
// every one skipped with the reason; a running program takes the new
// entries in (see Phonebook::refresh).

// The exit status: 0 when the file was read (whatever was skipped), 1 when
// it is damaged or cannot be read, 2 when the phone book could not be saved.
int importCommand(const char* file);
