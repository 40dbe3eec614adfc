#pragma once
// Where calls are published, as the user reads and edits it in the settings
// file: "[NETWORK] PUBLISH=on, HOST=..., PORT=1883, CLIENTID=, PREFIX=,
// USER=, PASSWORD=, TLS=off, CAFILE=, CERTFILE=, KEYFILE=, DISCOVERY=off,
// DISCOVERYPREFIX=". Switches are on only when they say "on"; a port that
// is not a number from 1 to 65535 is the default one.

#include "lib/profile/OProfile.h"
#include "publish/PublishSettings.h"
#include "settings/Sections.h"

namespace NetworkSettings {

constexpr const char* APP = Sections::NETWORK;

// settings may be null (no settings file): then nothing is published.
PublishSettings read(OProfile* settings);
// FALSE when the settings file could not be written.
BOOL store(OProfile* settings, const PublishSettings& publish);

} // namespace NetworkSettings
