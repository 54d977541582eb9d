#pragma once

#include <functional>

class QObject;

// SIGTERM (a logout, kill), SIGINT (Ctrl+C in the terminal) and SIGHUP (the
// terminal closed) call `handler` from the event loop of the thread that
// called this, as any event would; `owner` (the application) owns the
// watcher. Call once per process.
void onTerminationSignals(QObject *owner, std::function<void()> handler);
