// The OS layer's retries and loops under system calls that are interrupted, short or failing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "os/os.h"
#include "os/overrides.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;

// What the calls installed below do on the test's thread (another thread always gets the
// system's call): the next t_interruptions calls fail with EINTR, then the steps of t_plan run
// one a call (a positive step takes at most that many bytes, 0 none, a negative one fails with
// that errno), then every call fails with t_failure when it is set, else goes to the system.
thread_local int t_interruptions = 0;
// Read by plannedSize only. Fake looks at t_interruptions and t_failure but not at the plan, and
// plannedWrite and plannedRead look at the plan but not at those two, so a test sets the variables
// that belong to the fake it installs.
thread_local std::vector<int> t_plan;
// Index of the next step in t_plan. It stops at the plan's size, so a test can compare the two to
// see that the code under test got through the whole plan. Set it to 0 whenever t_plan is
// assigned, or the first steps are skipped.
thread_local std::size_t t_step = 0;
// An errno value that is not used up: while it is set, a retry of the same Fake call fails again
// the same way.
thread_local int t_failure = 0;
// Counts the failed calls as well as those passed on to the system.
thread_local int t_calls = 0;

// The fake of a system call: interruptions, then failures, else the call itself.
template <auto Real>
struct Fake;
// Takes the return and parameter types from the function pointer itself, so that call has exactly
// the signature of the function it replaces. A C variadic function does not match this pattern,
// which is why open and openat go through the wrappers below.
template <typename R, typename... A, R (*Real)(A...)>
struct Fake<Real> {
  // A static member, so its address is a plain function pointer that can be assigned to an entry
  // of the overrides.
  static R call(A... args) {
    ++t_calls;
    // With t_interruptions at 2 and t_failure at 0, the first two calls return -1 with EINTR
    // without reaching the system, and the third makes the real call.
    if (t_interruptions > 0) {
      --t_interruptions;
      errno = EINTR;
      return R(-1);
    }
    if (t_failure != 0) {
      errno = t_failure;
      return R(-1);
    }
    return Real(args...);
  }
};

// open is variadic in the C library; the entry takes its three arguments.
int systemOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
// Fixed at three arguments for the same reason as systemOpen.
int systemOpenAt(int dirFd, const char* name, int flags, mode_t mode) {
  return ::openat(dirFd, name, flags, mode);
}

// A byte count that t_plan's next step allows of size, or a failure (-errno); size when the plan
// has run out.
long plannedSize(std::size_t size) {
  ++t_calls;
  // An exhausted plan leaves the request as it is, so code that goes on after the last step can
  // finish its work through the system.
  if (t_step >= t_plan.size()) return static_cast<long>(size);
  // A failing step uses up its place in the plan too, so the retry gets the step after it.
  const int step = t_plan[t_step++];
  if (step < 0) return step;
  // The step is a limit, not an exact size: with 10 bytes to write, steps 3 and 4 allow 3 and then
  // 4 bytes, while a step of 8 with 3 bytes left allows 3.
  return static_cast<long>(std::min<std::size_t>(size, static_cast<std::size_t>(step)));
}

// The allowed bytes really go to the descriptor, so the file's content can be compared with the
// plan afterwards. A step of 0 becomes a write of no bytes, which reports 0 on a regular file.
ssize_t plannedWrite(int fd, const void* data, size_t size) {
  const long allowed = plannedSize(size);
  if (allowed < 0) {
    errno = static_cast<int>(-allowed);
    return -1;
  }
  return ::write(fd, data, static_cast<size_t>(allowed));
}

// A step of 0 would look like the end of the file to the reader, so a plan for reads that should
// go on has to do without it.
ssize_t plannedRead(int fd, void* data, size_t size) {
  const long allowed = plannedSize(size);
  if (allowed < 0) {
    errno = static_cast<int>(-allowed);
    return -1;
  }
  return ::read(fd, data, static_cast<size_t>(allowed));
}

// The variables above outlive a test, as gtest runs the tests of one process on the same thread.
// Whatever a test leaves in them or in the overrides would change the next one, so both are
// cleared here.
class OsCalls : public TempHomeTest {
 protected:
  void TearDown() override {
    // Done ahead of the base's teardown, so that its work runs with no fake installed.
    srmos::resetOverrides();
    t_interruptions = 0;
    t_plan.clear();
    t_step = 0;
    t_failure = 0;
    t_calls = 0;
    TempHomeTest::TearDown();
  }
};

// Reads through a C++ stream rather than the layer under test. A file that cannot be opened gives
// an empty string, the same as an empty file.
std::string contentOf(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file made for writing under dir, its descriptor in *fd.
int openToWrite(const fs::path& dir, int* fd) {
  // Neither exclusive nor append is set, so a file left by an earlier case is accepted. The tests
  // that loop over cases remove it between them.
  srmos::FileOpenFlags flags;
  flags.write = true;
  flags.create = true;
  return srmos::openFile((dir / "file").string(), flags, 0644, fd);
}

// What use answers of a descriptor of a file made under dir, or the failure to make it.
int onFileToWrite(const fs::path& dir, int (*use)(int fd)) {
  // use is a plain function pointer, so functions of the layer such as syncFile can be passed as
  // they are. Its answer is kept across the close, whose own result is not looked at.
  int fd = -1;
  if (const int error = openToWrite(dir, &fd)) return error;
  const int error = use(fd);
  srmos::closeFile(fd);
  return error;
}

// Calls of the layer on files of their own under dir: whether they did their work, and what
// went wrong when they did not.
using Work = testing::AssertionResult (*)(const fs::path& dir);

// The wanted answer need not be 0: the lock wait passes ETIMEDOUT, and the failure cases pass the
// error they planted.
testing::AssertionResult answered(int got, int want) {
  if (got == want) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "answered " << got << " (" << srmos::errorText(got) << "), not " << want;
}

// Checks the write's answer first and the content second, so a write that claims success but
// leaves bytes out still fails the case. The descriptor is closed before the file is read back.
testing::AssertionResult writesFile(const fs::path& dir,
                                    int (*write)(int fd, const std::string& text)) {
  int fd = -1;
  if (const int error = openToWrite(dir, &fd)) return answered(error, 0);
  const int error = write(fd, "written whole");
  srmos::closeFile(fd);
  if (error != 0) return answered(error, 0);
  const std::string content = contentOf(dir / "file");
  if (content == "written whole") return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the file holds \"" << content << "\"";
}

// The end and last byte of a file under dir, through a descriptor that only writes: its size by
// fileEnd, its last byte by readByteAt of a descriptor that reopenForReading opened.
testing::AssertionResult readsTheEnd(const fs::path& dir) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes it,
  // so the 12 bytes are in the file before it is opened below.
  std::ofstream(dir / "file") << "last byte: z";
  int fd = -1;
  srmos::FileOpenFlags flags;
  flags.write = true;
  if (const int error = srmos::openFile((dir / "file").string(), flags, 0644, &fd)) {
    return answered(error, 0);
  }
  std::int64_t size = 0;
  char byte = 0;
  int reader = -1;
  // Each step runs only if the one before answered 0, so error holds the first failure and the
  // later steps do not work on values that were never set.
  int error = srmos::fileEnd(fd, &size);
  if (error == 0) error = srmos::reopenForReading(fd, &reader);
  // The size is 12, so this reads offset 11, the 'z'.
  if (error == 0) error = srmos::readByteAt(reader, size - 1, &byte);
  // Offset 12 is the first one past the content, for which ENODATA is wanted. The same byte is
  // passed again, so the check below also needs it to be 'z' after this read.
  const int pastTheEnd = error == 0 ? srmos::readByteAt(reader, size, &byte) : 0;
  if (reader >= 0) srmos::closeFile(reader);
  srmos::closeFile(fd);
  if (error != 0) return answered(error, 0);
  if (size == 12 && byte == 'z' && pastTheEnd == ENODATA) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "size " << size << ", last byte " << byte << ", past the end " << pastTheEnd;
}

// Whether a query answers the same with the installed calls as without them (after which none
// is installed).
template <typename Answer, typename Same>
testing::AssertionResult answersAsTheSystem(Answer (*query)(), Same same) {
  // The faked query has to come first, because the reset on the next line removes the calls it is
  // meant to run against. Callers can therefore count on the fakes having been used by this query
  // alone.
  const Answer faked = query();
  srmos::resetOverrides();
  if (same(faked, query())) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the answer differs from the system's own";
}

// A failure is put into the name, so that failing in just one of the two queries makes the
// releases differ. If both fail with the same error, they compare equal.
srmos::OsRelease osRelease() {
  srmos::OsRelease release;
  const int error = srmos::osRelease(&release);
  if (error != 0) release.name = "failed with " + std::to_string(error);
  return release;
}

bool sameRelease(const srmos::OsRelease& a, const srmos::OsRelease& b) {
  return a.name == b.name && a.prettyName == b.prettyName;
}

// Compares field by field, so a field added to SystemInfo is left out of the comparison until it
// is added here.
bool sameSystem(const srmos::SystemInfo& a, const srmos::SystemInfo& b) {
  return a.architecture == b.architecture && a.level == b.level && a.revision == b.revision &&
         a.processorType == b.processorType && a.processorCount == b.processorCount &&
         a.machine == b.machine;
}

// A file made under dir by openFileAt, relative to the directory's descriptor.
testing::AssertionResult makesFileAt(const fs::path& dir) {
  int directory = -1;
  if (const int error = srmos::openDirectoryPath(dir.string(), &directory)) {
    return answered(error, 0);
  }
  srmos::FileOpenFlags flags;
  flags.write = true;
  flags.create = true;
  // With exclusive set, success means that this call made the file, so no file of that name may be
  // there beforehand. An interrupted Fake call does not reach the system, so the retry does not
  // run into a file made by its own first attempt.
  flags.exclusive = true;
  int fd = -1;
  const int error = srmos::openFileAt(directory, "file", flags, 0644, &fd);
  if (error == 0) srmos::closeFile(fd);
  srmos::closeFile(directory);
  if (error != 0) return answered(error, 0);
  if (fs::is_regular_file(dir / "file")) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "no file was made";
}

testing::AssertionResult opensDirectoryAt(const fs::path& dir) {
  // Not an error if the directory is already there.
  fs::create_directory(dir / "below");
  int directory = -1;
  if (const int error = srmos::openDirectoryPath(dir.string(), &directory)) {
    return answered(error, 0);
  }
  int below = -1;
  const int error = srmos::openDirectoryAt(directory, "below", &below);
  if (error == 0) srmos::closeFile(below);
  srmos::closeFile(directory);
  return answered(error, 0);
}

// Takes a path it does not use, to fit the Work signature.
testing::AssertionResult readsRandomBytes(const fs::path&) {
  unsigned char bytes[64] = {};
  if (const int error = srmos::randomBytes(bytes, sizeof bytes)) return answered(error, 0);
  // The buffer starts as zeros, so all zeros afterwards means it was not filled. 64 random bytes
  // are all zero with a chance of 1 in 2^512.
  if (std::any_of(std::begin(bytes), std::end(bytes), [](unsigned char b) { return b != 0; })) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "64 bytes of zeros";
}

// Each case installs one fake, runs work that needs that call, and checks both that the work
// succeeded and that the call was repeated.
TEST_F(OsCalls, InterruptedCallsAreMadeAgainUntilTheyComplete) {
  const struct {
    const char* what;
    void (*interrupt)();
    Work work;
  } kCases[] = {
      {"openat by openFileAt", [] { srmos::overrides().openat = Fake<systemOpenAt>::call; },
       makesFileAt},
      {"openat by openDirectoryAt", [] { srmos::overrides().openat = Fake<systemOpenAt>::call; },
       opensDirectoryAt},
      {"getrandom by randomBytes", [] { srmos::overrides().getrandom = Fake<::getrandom>::call; },
       readsRandomBytes},
      {"open by openFile", [] { srmos::overrides().open = Fake<systemOpen>::call; },
       [](const fs::path& dir) {
         return writesFile(dir, [](int fd, const std::string& text) {
           // The count is not checked here, as writesFile compares the file's content.
           std::size_t written = 0;
           return srmos::writeFile(fd, text.data(), text.size(), &written);
         });
       }},
      {"write by writeFile", [] { srmos::overrides().write = Fake<::write>::call; },
       [](const fs::path& dir) {
         return writesFile(dir, [](int fd, const std::string& text) {
           std::size_t written = 0;
           return srmos::writeFile(fd, text.data(), text.size(), &written);
         });
       }},
      {"write by writeData", [] { srmos::overrides().write = Fake<::write>::call; },
       [](const fs::path& dir) {
         return writesFile(dir, [](int fd, const std::string& text) {
           return srmos::writeData(fd, text.data(), text.size());
         });
       }},
      {"write by writeVector of one piece", [] { srmos::overrides().write = Fake<::write>::call; },
       [](const fs::path& dir) {
         return writesFile(dir, [](int fd, const std::string& text) {
           const srmos::DataPiece piece{text.data(), text.size()};
           std::size_t written = 0;
           const int error = srmos::writeVector(fd, &piece, 1, &written);
           // EIO stands here for a write that answered 0 but reported fewer bytes than the text
           // has.
           return error != 0 ? error : written == text.size() ? 0 : EIO;
         });
       }},
      {"writev by writeVector of pieces", [] { srmos::overrides().writev = Fake<::writev>::call; },
       [](const fs::path& dir) {
         return writesFile(dir, [](int fd, const std::string& text) {
           // Splits the 13 bytes into 4 and 9. It takes more than one piece to reach writev: the
           // case above passes a single piece and counts calls of write.
           const srmos::DataPiece pieces[] = {{text.data(), 4}, {text.data() + 4, text.size() - 4}};
           std::size_t written = 0;
           const int error = srmos::writeVector(fd, pieces, 2, &written);
           return error != 0 ? error : written == text.size() ? 0 : EIO;
         });
       }},
      {"open by openForAppend", [] { srmos::overrides().open = Fake<systemOpen>::call; },
       [](const fs::path& dir) {
         int fd = -1;
         const int error = srmos::openForAppend((dir / "appended").string(), &fd);
         if (error == 0) srmos::closeFile(fd);
         return answered(error, 0);
       }},
      {"fsync by syncFile", [] { srmos::overrides().fsync = Fake<::fsync>::call; },
       [](const fs::path& dir) { return answered(onFileToWrite(dir, srmos::syncFile), 0); }},
      {"fsync by syncDirectory", [] { srmos::overrides().fsync = Fake<::fsync>::call; },
       [](const fs::path& dir) {
         srmos::DirectoryStream* stream = nullptr;
         if (const int error = srmos::openDirectory(dir.string(), &stream)) {
           return answered(error, 0);
         }
         const int error = srmos::syncDirectory(stream);
         srmos::closeDirectory(stream);
         return answered(error, 0);
       }},
      {"open by reopenForReading", [] { srmos::overrides().open = Fake<systemOpen>::call; },
       readsTheEnd},
      {"pread by readByteAt", [] { srmos::overrides().pread = Fake<::pread>::call; }, readsTheEnd},
      {"write by waitForWriteUnderWay", [] { srmos::overrides().write = Fake<::write>::call; },
       [](const fs::path& dir) {
         return answered(onFileToWrite(dir, srmos::waitForWriteUnderWay), 0);
       }},
      {"poll by waitUntilWritable", [] { srmos::overrides().poll = Fake<::poll>::call; },
       [](const fs::path&) {
         // An empty pipe has room, so its write end is writable at once and the timeout is not
         // what ends the wait.
         int ends[2];
         if (pipe(ends) != 0) return answered(errno, 0);
         const int error = srmos::waitUntilWritable(ends[1], 1000);
         close(ends[0]);
         close(ends[1]);
         return answered(error, 0);
       }},
      {"open by openLockFile", [] { srmos::overrides().open = Fake<systemOpen>::call; },
       [](const fs::path& dir) {
         int fd = -1;
         const int error = srmos::openLockFile((dir / "lock").string(), true, &fd);
         if (error == 0) srmos::closeFile(fd);
         return answered(error, 0);
       }},
      {"flock by lockFile", [] { srmos::overrides().flock = Fake<::flock>::call; },
       [](const fs::path& dir) {
         int fd = -1;
         if (const int error = srmos::openLockFile((dir / "lock").string(), true, &fd)) {
           return answered(error, 0);
         }
         const int error = srmos::lockFile(fd, 0);
         srmos::closeFile(fd);
         return answered(error, 0);
       }},
      {"nanosleep by lockFile's wait",
       [] { srmos::overrides().nanosleep = Fake<::nanosleep>::call; },
       [](const fs::path& dir) {
         // A flock lock belongs to the open file description, so two separate opens of the same
         // file conflict even within one process. The holder keeps its lock until the waiter has
         // given up.
         int holder = -1, waiter = -1;
         if (const int error = srmos::openLockFile((dir / "lock").string(), true, &holder)) {
           return answered(error, 0);
         }
         if (const int error = srmos::lockFile(holder, 0)) {
           srmos::closeFile(holder);
           return answered(error, 0);
         }
         const int opened = srmos::openLockFile((dir / "lock").string(), false, &waiter);
         // A failed open is passed on as the error in place of the wait's answer, so it is
         // reported rather than taken for a timeout.
         const int error = opened != 0 ? opened : srmos::lockFile(waiter, 20);
         if (opened == 0) srmos::closeFile(waiter);
         srmos::closeFile(holder);
         // The timeout is the success here: the lock is not released during the wait, so any other
         // answer, 0 included, fails the case.
         return answered(error, ETIMEDOUT);
       }},
      {"sigtimedwait by releaseBrokenPipeSignal",
       [] { srmos::overrides().sigtimedwait = Fake<::sigtimedwait>::call; },
       [](const fs::path&) {
         const srmos::BrokenPipeHold hold = srmos::holdBrokenPipeSignal();
         // Sent to this thread, where the hold is meant to keep it pending. Without the hold,
         // SIGPIPE's default action would end the test process.
         pthread_kill(pthread_self(), SIGPIPE);  // held, as a write to a closed pipe raises it
         srmos::releaseBrokenPipeSignal(hold);
         sigset_t pending;
         sigemptyset(&pending);
         // Covers signals pending for the thread as well as for the process, so a signal that the
         // release did not consume shows up here.
         sigpending(&pending);
         if (sigismember(&pending, SIGPIPE) == 0) return testing::AssertionSuccess();
         return testing::AssertionFailure() << "the signal is still pending";
       }},
      {"open by osRelease", [] { srmos::overrides().open = Fake<systemOpen>::call; },
       [](const fs::path&) { return answersAsTheSystem(osRelease, sameRelease); }},
      {"read by osRelease", [] { srmos::overrides().read = Fake<::read>::call; },
       [](const fs::path&) { return answersAsTheSystem(osRelease, sameRelease); }},
      {"read by systemInfo", [] { srmos::overrides().read = Fake<::read>::call; },
       [](const fs::path&) { return answersAsTheSystem(srmos::systemInfo, sameSystem); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // makesFileAt opens the file exclusively and the writing cases compare whole contents, so each
    // case starts with no such file. Removing an absent path is no error.
    fs::remove_all(home_ / "file");
    c.interrupt();
    t_calls = 0;
    // Two in a row, so code that retries just once fails the case.
    t_interruptions = 2;
    EXPECT_TRUE(c.work(home_));
    EXPECT_EQ(t_interruptions, 0) << "the call was never interrupted";
    // Two interrupted calls and the one that completes make 3. Work that makes the call more than
    // once counts higher, so this is a lower bound.
    EXPECT_GE(t_calls, 3) << "made again after each interruption";
    srmos::resetOverrides();
  }
}

// Unlike an interruption, these errors must come back unchanged. Where an operation also has an
// output, its case checks what the failure leaves in it and answers -1, which equals no errno
// value, when that is wrong.
TEST_F(OsCalls, ACallThatKeepsFailingIsAnsweredWithItsError) {
  const struct {
    const char* what;
    void (*install)();
    int failure;
    int (*operation)(const fs::path& dir);
  } kCases[] = {
      {"open by openFile", [] { srmos::overrides().open = Fake<systemOpen>::call; }, EROFS,
       [](const fs::path& dir) {
         int fd = -1;
         return openToWrite(dir, &fd);
       }},
      {"write by writeFile", [] { srmos::overrides().write = Fake<::write>::call; }, ENOSPC,
       [](const fs::path& dir) {
         return onFileToWrite(dir, [](int fd) {
           // 99 is a count this write cannot give, so reading 0 afterwards shows that the failure
           // itself set the count.
           std::size_t written = 99;
           const int error = srmos::writeFile(fd, "abc", 3, &written);
           return written == 0 ? error : -1;
         });
       }},
      {"write by writeData", [] { srmos::overrides().write = Fake<::write>::call; }, EIO,
       [](const fs::path& dir) {
         return onFileToWrite(dir, [](int fd) { return srmos::writeData(fd, "abc", 3); });
       }},
      {"writev by writeVector", [] { srmos::overrides().writev = Fake<::writev>::call; }, EPIPE,
       [](const fs::path& dir) {
         return onFileToWrite(dir, [](int fd) {
           // Two pieces again, so that the faked writev is the call made.
           const srmos::DataPiece pieces[] = {{"ab", 2}, {"cd", 2}};
           std::size_t written = 99;
           const int error = srmos::writeVector(fd, pieces, 2, &written);
           return written == 0 ? error : -1;
         });
       }},
      {"fsync by syncFile", [] { srmos::overrides().fsync = Fake<::fsync>::call; }, EIO,
       [](const fs::path& dir) { return onFileToWrite(dir, srmos::syncFile); }},
      {"fsync by syncDirectory", [] { srmos::overrides().fsync = Fake<::fsync>::call; }, EIO,
       [](const fs::path& dir) {
         srmos::DirectoryStream* stream = nullptr;
         if (const int error = srmos::openDirectory(dir.string(), &stream)) return error;
         const int error = srmos::syncDirectory(stream);
         srmos::closeDirectory(stream);
         return error;
       }},
      {"poll by waitUntilWritable", [] { srmos::overrides().poll = Fake<::poll>::call; }, ENOMEM,
       [](const fs::path&) {
         int ends[2];
         if (pipe(ends) != 0) return errno;
         const int error = srmos::waitUntilWritable(ends[1], 1000);
         close(ends[0]);
         close(ends[1]);
         return error;
       }},
      {"flock by lockFile", [] { srmos::overrides().flock = Fake<::flock>::call; }, ENOLCK,
       [](const fs::path& dir) {
         int fd = -1;
         if (const int error = srmos::openLockFile((dir / "lock").string(), true, &fd)) {
           return error;
         }
         const int error = srmos::lockFile(fd, 1000);
         srmos::closeFile(fd);
         return error;
       }},
      {"lseek by fileEnd", [] { srmos::overrides().lseek = Fake<::lseek>::call; }, ESPIPE,
       [](const fs::path& dir) {
         return onFileToWrite(dir, [](int fd) {
           // The opposite rule to the write counts: on failure the size must be left as it was, so
           // 99 has to survive.
           std::int64_t size = 99;
           const int error = srmos::fileEnd(fd, &size);
           return size == 99 ? error : -1;
         });
       }},
      {"open by osRelease, of both files", [] { srmos::overrides().open = Fake<systemOpen>::call; },
       EACCES,
       [](const fs::path&) {
         // The planted failure lasts for the whole operation, so an attempt at a second file fails
         // as the first did.
         srmos::OsRelease release;
         return srmos::osRelease(&release);
       }},
      {"rename by renameFile", [] { srmos::overrides().rename = Fake<::rename>::call; }, EXDEV,
       [](const fs::path& dir) {
         // Neither name exists, which does not matter: the fake answers before the system looks at
         // them. A real call would give ENOENT, so EXDEV shows that the fake's error came through.
         return srmos::renameFile((dir / "a").string(), (dir / "b").string());
       }},
      {"gethostname by hostName",
       [] { srmos::overrides().gethostname = Fake<::gethostname>::call; }, ENAMETOOLONG,
       [](const fs::path&) {
         std::string name = "kept";
         const int error = srmos::hostName(&name);
         return name == "kept" ? error : -1;
       }},
      {"uname by computerName", [] { srmos::overrides().uname = Fake<::uname>::call; }, EFAULT,
       [](const fs::path&) {
         std::string name = "kept";
         const int error = srmos::computerName(&name);
         return name == "kept" ? error : -1;
       }},
      {"the resolver's failure beneath resolveAddresses",
       [] {
         // getaddrinfo reports through its return value, not through -1 and errno, so Fake does
         // not fit it. EAI_SYSTEM is the code that refers the caller to errno. t_failure is
         // thread-local, so this lambda has to run on the test's thread to see the planted value.
         srmos::overrides().getaddrinfo = [](const char*, const char*, const addrinfo*,
                                             addrinfo**) {
           errno = t_failure;
           return EAI_SYSTEM;
         };
       },
       ENOMEM,
       [](const fs::path&) {
         // Starts with one entry, so that a failure that cleared or filled the list would show in
         // its size.
         std::vector<srmos::NetAddress> found(1);
         const int error = srmos::resolveAddresses("node.example.com", srmos::kFamilyAny, &found);
         return found.size() == 1 ? error : -1;
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    c.install();
    // Set for the whole operation and cleared right after it, so it applies to no call outside the
    // case.
    t_failure = c.failure;
    EXPECT_TRUE(answered(c.operation(home_), c.failure));
    t_failure = 0;
    srmos::resetOverrides();
  }
}

TEST_F(OsCalls, WriteFileGoesOnAfterShortWritesUntilAllIsWrittenOrItFails) {
  const std::string text = "0123456789";
  // In the second case 3 and 4 bytes are written, the interruptions add nothing, and the last 3
  // bytes go out after the plan has run out, making 10. In the third, 4 bytes are in the file when
  // ENOSPC ends the loop, and that count is still reported. In the last, a write that takes 0
  // bytes ends in EIO, where trying again could go on forever.
  const struct {
    const char* what;
    std::vector<int> plan;  // the write calls' steps, as t_plan takes them
    int answer;
    std::size_t written;
  } kCases[] = {
      {"a byte at a time", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0, 10},
      {"short writes between interruptions", {3, -EINTR, 4, -EINTR, -EINTR}, 0, 10},
      {"a short write, then a full disk", {4, -ENOSPC}, ENOSPC, 4},
      {"a write that takes nothing", {6, 0}, EIO, 6},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    int fd = -1;
    ASSERT_EQ(openToWrite(home_, &fd), 0);
    // Installed after the file is open, and removed before it is closed, so the plan meets just
    // the writes of writeFile.
    srmos::overrides().write = plannedWrite;
    t_plan = c.plan;
    t_step = 0;
    std::size_t written = 99;
    EXPECT_TRUE(answered(srmos::writeFile(fd, text.data(), text.size(), &written), c.answer));
    srmos::resetOverrides();
    srmos::closeFile(fd);
    // A smaller t_step means that writeFile gave up early. Calls made after the plan's end do not
    // move it, so they do not show here.
    EXPECT_EQ(t_step, c.plan.size()) << "every planned step was taken";
    EXPECT_EQ(written, c.written);
    // The reported count has to match what is in the file: after {4, -ENOSPC} that is "0123".
    EXPECT_EQ(contentOf(home_ / "file"), text.substr(0, c.written));
    fs::remove(home_ / "file");
  }
}

TEST_F(OsCalls, OneShortWriteIsAnsweredAsEachWriteSays) {
  const struct {
    const char* what;
    int (*write)(int fd, const std::string& text, std::size_t* written);
    int answer;
    std::size_t written;  // as the write reports it
  } kCases[] = {
      // writeVector takes what the one write took and leaves the rest to its caller.
      {"writeVector",
       [](int fd, const std::string& text, std::size_t* written) {
         const srmos::DataPiece piece{text.data(), text.size()};
         return srmos::writeVector(fd, &piece, 1, written);
       },
       0, 3},
      // writeData makes one write, and a short one is EIO.
      {"writeData",
       [](int fd, const std::string& text, std::size_t*) {
         // writeData has no count to give, so the caller's variable keeps the 0 it started with,
         // which is what this case expects.
         return srmos::writeData(fd, text.data(), text.size());
       },
       EIO, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    int fd = -1;
    ASSERT_EQ(openToWrite(home_, &fd), 0);
    srmos::overrides().write = plannedWrite;
    // The second step is a trap: a second write would move t_step to 2 and fail with ENOSPC, where
    // the wanted answers are 0 and EIO.
    t_plan = {3, -ENOSPC};
    t_step = 0;
    std::size_t written = 0;
    EXPECT_TRUE(answered(c.write(fd, "0123456789", &written), c.answer));
    srmos::resetOverrides();
    srmos::closeFile(fd);
    EXPECT_EQ(t_step, 1u) << "one write only";
    EXPECT_EQ(written, c.written);
    // The 3 bytes are in the file in both cases, so an EIO from writeData does not mean that
    // nothing was written.
    EXPECT_EQ(contentOf(home_ / "file"), "012");
    fs::remove(home_ / "file");
  }
}

TEST_F(OsCalls, FilesReadInShortPiecesGiveTheSameAnswers) {
  // Eight reads of 1 to 8 bytes, at most 22 in all, with three interruptions between them. After
  // these 11 steps the reads are of the size asked for. The small pieces split words and lines, so
  // a reader that took one read for a whole line or file would give a different answer.
  const std::vector<int> kPlan = {1, -EINTR, 1, 2, -EINTR, -EINTR, 3, 1, 1, 5, 8};
  const struct {
    const char* what;
    testing::AssertionResult (*read)();
  } kCases[] = {
      {"os-release", [] { return answersAsTheSystem(osRelease, sameRelease); }},
      {"cpuinfo", [] { return answersAsTheSystem(srmos::systemInfo, sameSystem); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    srmos::overrides().read = plannedRead;
    t_plan = kPlan;
    t_step = 0;
    // The query removes the overrides itself before it asks the system, so this loop has no reset
    // of its own.
    EXPECT_TRUE(c.read());
    EXPECT_EQ(t_step, kPlan.size()) << "every planned step was taken";
  }
}

// Every call on a directory's entries refuses a symbolic link at the name, dangling or not, and
// nothing is made, written or removed where a link points.
TEST_F(OsCalls, EntriesOfADirectoryHeldOpenAreNeverReachedThroughASymlink) {
  const fs::path outside = home_ / "outside";
  const fs::path inside = home_ / "inside";
  fs::create_directories(outside);
  fs::create_directories(inside);
  std::ofstream(outside / "target") << "kept";
  fs::create_symlink(outside / "target", inside / "link");
  // Its target does not exist, so a create that followed the link would make outside/absent, which
  // is checked at the end.
  fs::create_symlink(outside / "absent", inside / "dangling");
  fs::create_directory_symlink(outside, inside / "folder");
  int directory = -1;
  ASSERT_EQ(srmos::openDirectoryPath(inside.string(), &directory), 0);

  srmos::FileOpenFlags append;
  append.write = true;
  append.append = true;
  append.create = true;
  // The same flags with exclusive added change the wanted error from ELOOP to EEXIST: an exclusive
  // create fails on a name that is taken, and a symbolic link takes the name whether or not its
  // target exists.
  srmos::FileOpenFlags exclusive = append;
  exclusive.exclusive = true;
  const struct {
    const char* name;
    const srmos::FileOpenFlags* flags;
    int want;
  } kOpens[] = {
      {"link", &append, ELOOP},
      {"dangling", &append, ELOOP},
      {"link", &exclusive, EEXIST},
      {"dangling", &exclusive, EEXIST},
  };
  for (const auto& c : kOpens) {
    SCOPED_TRACE(c.name);
    int fd = -1;
    EXPECT_TRUE(answered(srmos::openFileAt(directory, c.name, *c.flags, 0644, &fd), c.want));
  }
  int fd = -1;
  // The link leads to a real directory, so following it would succeed. ENOTDIR shows that the link
  // itself was examined.
  EXPECT_TRUE(answered(srmos::openDirectoryAt(directory, "folder", &fd), ENOTDIR));
  EXPECT_TRUE(answered(srmos::makeDirectoryAt(directory, "dangling", 0700), EEXIST));

  srmos::FileIdentity identity;
  ASSERT_EQ(srmos::identifyAt(directory, "link", &identity), 0);
  // The target is a regular file, so regular would be true and symlink false if the link had been
  // followed.
  EXPECT_TRUE(identity.symlink);
  EXPECT_FALSE(identity.regular);
  // Renames the link and not its target; the removal after it needs the new name.
  ASSERT_EQ(srmos::renameAt(directory, "link", "renamed"), 0);
  EXPECT_TRUE(fs::is_symlink(inside / "renamed"));
  EXPECT_EQ(srmos::removeAt(directory, "renamed"), 0);
  // Takes away the link to the directory; the directory behind it must still be there below.
  EXPECT_EQ(srmos::removeAt(directory, "folder"), 0);
  srmos::closeFile(directory);

  // The answers above could be right while something beyond the links was changed, so the outside
  // directory is checked on its own: nothing made, the content kept, the directory still there.
  EXPECT_FALSE(fs::exists(outside / "absent"));
  EXPECT_EQ(contentOf(outside / "target"), "kept");
  EXPECT_TRUE(fs::is_directory(outside));
}

}  // namespace
