// What the program asks of the system itself, besides what the libraries' public interface
// gives: its standard streams, the log's files as a reader follows them, and uname's texts.
//
// The program rests on the libraries' promised interface alone, since its package takes any
// later 1.x of them; their operating-system layer is theirs and promises nothing. Each function
// answers 0 or the errno value of the failure unless its line says otherwise; descriptors are
// opened close-on-exec and released with closeDescriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace srmutil {

// Whether the program's descriptor fd is closed, and whether it is a terminal.
bool descriptorClosed(int fd);
bool isTerminal(int fd);

// Which file a descriptor or a path names (links followed), and what it is.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  bool regular = false;  // false for a FIFO, a socket or a device
};
int identifyFile(int fd, FileIdentity* out);
int identifyPath(const std::string& path, FileIdentity* out);

// Opens path for reading; a FIFO there does not hold the reader.
int openForReading(const std::string& path, int* fd);
// One read of at most size bytes; *got receives the bytes read, 0 at the end of the file.
int readSome(int fd, void* data, std::size_t size, std::size_t* got);
void closeDescriptor(int fd);

// Whether the debug log of home can be opened for appending as its writer opens it: through the
// home as given, then log/ and log/srm.log without following a symbolic link at either, never
// waiting on a FIFO.
int openLogForAppending(const std::string& home);

// A watch on a folder (inotify) that wakes its waiter when an entry is made, renamed or removed,
// when a file in it is written, and when the folder itself goes. closeDescriptor ends it.
int watchFolder(const std::string& path, int* watch);
// Sleeps until the watched folder reports a change (0, its events read), the folder itself is
// removed or renamed (ENOENT: the watch has ended), the reader of the pipe or socket output
// goes away (EPIPE; output -1: none looked at), or timeoutMs milliseconds pass (ETIMEDOUT; -1:
// no limit). watch -1 waits for the output and the time alone.
int waitForChange(int watch, int output, int timeoutMs);

// uname(2)'s version text and machine name ("x86_64").
struct KernelNames {
  std::string version;
  std::string machine;
};
int kernelNames(KernelNames* out);

}  // namespace srmutil
