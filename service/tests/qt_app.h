#pragma once
// One QCoreApplication for the whole test program, made on first use.
#include <QCoreApplication>

inline QCoreApplication* testApp()
{
    static int argc = 1;
    static char name[] = "test_service";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                 : new QCoreApplication(argc, argv);
    return app;
}
