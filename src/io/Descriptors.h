#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

// The process's descriptors and the writes to them.

// Which of descriptors 0 to 2 were closed when the program started.
struct TClosedStandardDescriptors {
  bool Input = false, Output = false, Error = false;
};
// Opens /dev/null on each of descriptors 0 to 2 that is closed, so that no
// file the program opens later becomes its standard output or error.
// Call first thing in main(), before any thread starts.
TClosedStandardDescriptors EnsureStandardDescriptors();

// Writes every byte to fd, waiting for a non-blocking descriptor to take
// more (a parent may leave O_NONBLOCK on a pipe). Throws "I/O error writing
// "NAME". REASON" on failure.
void WriteAllBytes(int fd, const char *data, size_t size, const QString &name);

// What the program's writes are doing, for a stop watchdog to tell a run
// that waits on a reader who never comes from one that works slowly.
// Both are safe to call from a signal handler.
struct TWriteActivity {
  int WaitingFd = -1;    // a descriptor a write is blocked on now, -1 for none
  uint64_t Finished = 0; // writes that have returned so far
};
TWriteActivity WriteActivity();

// A file's identity: same device and inode.
struct TFileIdentity {
  uint64_t Device = 0, Inode = 0;
  bool Regular = false; // a regular file, which writing to it overwrites
  bool operator==(const TFileIdentity &other) const { return Device == other.Device && Inode == other.Inode; }
};
// The identity of what path names (following links), none when it does not exist.
std::optional<TFileIdentity> FileIdentityOf(const QString &path);
// The identity of what an open descriptor refers to, none when it is closed.
std::optional<TFileIdentity> FileIdentityOf(int fd);

// The size of the regular file path names (following links); 0 for
// anything else or when it cannot be reached.
int64_t RegularFileSize(const QString &path);
// The columns of the terminal fd is, 0 when it is none or does not say.
int TerminalColumns(int fd);

// Whether the path is longer than the system takes (as a whole or in one
// of its names), so that it cannot be found whether it exists or not.
bool PathTooLong(const QString &path);

// A pipe, both ends closed on exec: {read end, write end}. Throws
// "Cannot create a pipe. REASON" on failure.
struct TPipe {
  int Read = -1, Write = -1;
};
TPipe OpenPipe();
// An anonymous file in memory, closed on exec, for bytes to be read back
// with ReadBack(). Throws "Cannot create a file in memory. REASON".
int OpenMemoryFile(const char *name);
// Everything the file holds, from its start.
QByteArray ReadBack(int fd);
