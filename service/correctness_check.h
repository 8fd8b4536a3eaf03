#pragma once
// The engine's known-answer self-test, run before every connection; its report is appended
// to a file (normally the connection's log). The service writes a user's report with her
// rights and within her budget (see Tessaly::checkCorrectness); runCorrectnessCheck, which
// appends it itself, is for files of the service's own user (tests and benchmarks).
#include <QByteArray>
#include <QString>
#include <functional>

// Result when the file cannot be opened (the engine is not called).
constexpr int kCheckFileNotOpened = 3;
// Result when the engine module or its self-test export cannot be loaded.
constexpr int kCheckEngineUnavailable = 4;
// Result when no thread could be started for the run (noroom::reason()).
constexpr int kCheckNoRoom = 5;

// The engine's export: a newly malloc'd report and its length; returns 0 when all tests pass.
using SelfTestFunction = int (*)(char** text, int* length);

// Runs the self-test into `path`, a file of the service's own user (see openForAppend): 0 on
// success, the engine's own failure code, or one of the two service codes above.
int runCorrectnessCheck(const QString& path);
// Asks for a self-test run that begins after this call; `done` gets its result as above and
// its report (or why the engine could not be loaded), on the service's own self-test thread.
// Callers at the same time share one run (two go at once at most), which goes at the best
// priority (`nice`) of those waiting for it.
using SelfTestDone = std::function<void(int result, const QByteArray& report)>;
void requestSelfTest(int nice, SelfTestDone done);
// The same, waited for on the calling thread (at its priority).
int runSelfTest(QByteArray* report);
// Callers waiting for a run to begin (tests).
int selfTestsWaiting();

// Replaces the engine's export (tests); nullptr goes back to the engine module.
void setSelfTestFunction(SelfTestFunction fn);
