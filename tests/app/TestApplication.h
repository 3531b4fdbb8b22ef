#pragma once

#include <QApplication>

namespace morvellan::test {

// The widget tests share one application object; whichever test needs it first makes it.
inline void EnsureApplication()
{
    if (QApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv); // lives until the test program ends
}

// A fixture's first member, so the application exists before its widgets.
struct Application {
    Application() { EnsureApplication(); }
};

} // namespace morvellan::test
