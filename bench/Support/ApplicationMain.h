#pragma once

// The main of a benchmark program that draws or needs a Qt application object: the application
// (offscreen unless a platform is chosen) lives in main, so it is gone before the program's exit
// handlers run.

#include <QByteArray>
#include <QtGlobal>

#include <benchmark/benchmark.h>

template <typename Application>
int runBenchmarksInApplication(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
