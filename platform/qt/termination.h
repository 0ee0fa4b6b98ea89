#pragma once

namespace orvane {

// Makes SIGTERM, SIGINT and SIGHUP (a logout, a kill, Ctrl+C) end the event
// loops like a normal close, so windows are destroyed and clean up after
// themselves (a print job's files, for one). Call once the QApplication
// exists.
void QuitEventLoopsOnTermination();

} // namespace orvane
