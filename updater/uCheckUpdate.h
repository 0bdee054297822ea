#pragma once
// The run of the update checker program: it opens the main program's shared blocks, takes the
// main window's endpoint from them, and runs the event loop until the delayed check has run
// once. Without a running main program it still checks and records, and notifies nobody.

class QCoreApplication;

// Runs the checker in AApplication's event loop; the program's exit code.
int RunCheckUpdate(QCoreApplication &AApplication);
