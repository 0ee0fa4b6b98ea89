#pragma once

#include <string>

namespace orvane {

// A print job is named by a path that outside programs chose; it may name a
// FIFO that nobody writes, a device that never ends, a folder or an empty
// file. Only a regular file is a document.

// Opens `path` for reading when it is a regular file, without ever blocking
// on the way (a FIFO or device is refused at once); -1 otherwise. The
// descriptor reads like any other (no O_NONBLOCK left on it).
int OpenRegularFileForReading(const std::string& path);

// Whether `path` itself (a link is not followed) is a regular file.
bool IsRegularFile(const std::string& path);

// Whether `path` is a regular file holding at least one byte; never blocks.
bool IsNonEmptyRegularFile(const std::string& path);

// Deletes a job's file: a regular file or a symbolic link (the link itself);
// never a device, FIFO, socket or folder that a path happens to name.
void RemoveJobFile(const std::string& path);

} // namespace orvane
