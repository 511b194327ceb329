#pragma once

#include <atomic>

// SIGINT and SIGTERM ask the check to stop after the current line, like the
// window's STOP button; a second request ends the program at once. A run
// whose write has waited on a reader for over a second after the request
// (a pipe or FIFO nobody reads) ends then, with what it holds for its log
// file written out first. SIGPIPE is ignored, so a closed pipe is a write
// failure. Returns the flag the requests set.
const std::atomic<bool> &InstallStopSignals();
