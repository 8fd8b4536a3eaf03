#pragma once
// The engine's known-answer self-test, run before every connection; its report is appended
// to a file (normally the connection's log).
#include <QByteArray>
#include <QString>
#include <sys/types.h>

// Result when the file cannot be opened (the engine is not called).
constexpr int kCheckFileNotOpened = 3;
// Result when the engine module or its self-test export cannot be loaded.
constexpr int kCheckEngineUnavailable = 4;

// The engine's export: a newly malloc'd report and its length; returns 0 when all tests pass.
using SelfTestFunction = int (*)(char** text, int* length);

// Runs the self-test into `path`: 0 on success, the engine's own failure code, or one of
// the two service codes above.
int runCorrectnessCheck(const QString& path);
// The same for a file named by a client of user `owner` (see openForAppend).
int runCorrectnessCheck(const QString& path, uid_t owner);
// The same before a connection starts: a log the file system refuses (a full disk, say; see
// isStorageError) does not stop the check, whose report is then lost; `logError` gets the error.
int runCorrectnessCheck(const QString& path, uid_t owner, int* logError);

// The self-test alone, before a connection starts: its report (or why it could not run) in
// `report`, for the reader that opens the log to append.
int runCorrectnessCheck(QByteArray* report);

// Replaces the engine's export (tests); nullptr goes back to the engine module.
void setSelfTestFunction(SelfTestFunction fn);
