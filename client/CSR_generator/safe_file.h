#pragma once
// Files that hold keys or requests are replaced whole: the bytes go to a temporary file in the
// same folder, are synced, and only then renamed over the target. A failure at any step leaves
// the old file as it was.
#include <QByteArray>
#include <QString>

bool writeFileReplacing(const QString& path, const QByteArray& bytes);
