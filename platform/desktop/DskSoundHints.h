#pragma once
// Inside platform/desktop: the sound hints DskSetNotificationSound set for a
// category, added to a notification's hints as it goes out.

#include <QString>
#include <QVariantMap>

void dskAddSoundHints(const QString& category, QVariantMap& hints);
