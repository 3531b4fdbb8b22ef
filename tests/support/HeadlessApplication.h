#pragma once

#include "platform/DrawingBitmap.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <memory>

namespace morvellan::test {

// A stamp needs fonts, and fonts an application object: one headless one for the whole test
// program, made at the first call unless the program has one already (the workers make their own).
inline void EnsureHeadlessApplication()
{
    static int argc = 1;
    static char name[] = "convert_tests";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QGuiApplication> application =
        QCoreApplication::instance() ? nullptr : DrawingBitmap::CreateHeadlessApplication(argc, argv);
}

} // namespace morvellan::test
