// The update checker: a program without windows that the main program starts once at its first
// show. It takes no arguments.
#include "updater/uCheckUpdate.h"

#include <QCoreApplication>

int main(int argc, char **argv) {
  QCoreApplication application(argc, argv);
  return RunCheckUpdate(application);
}
