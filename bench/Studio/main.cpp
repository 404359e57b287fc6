// The studio benchmarks share one main: the capture ones need a Qt event loop's application
// object, the export's captions the font database of a GUI application.
#include "../Support/ApplicationMain.h"

#include <QGuiApplication>

int main(int argc, char** argv) { return runBenchmarksInApplication<QGuiApplication>(argc, argv); }
