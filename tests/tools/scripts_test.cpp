// The README's two scripts as a new user meets them when a step fails: a line per step, and
// the failing step's own output on the terminal. The packages and the build are played by
// stand-ins for dpkg-query, apt-get, cmake and ctest on the PATH, so no real build runs. Then
// the interface check on a real library of its own, and the README's install line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/run_program.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The tree whose scripts are run: this one, or the one SRM_TEST_SOURCE_DIR names.
std::filesystem::path sourceDir() {
  const char* other = std::getenv("SRM_TEST_SOURCE_DIR");
  return other != nullptr && *other != '\0' ? other : SRM_SOURCE_DIR;
}

class BuildScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "srmscripts-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::create_directories(dir_ / "bin");
    // Every package is installed but those named in FAKE_MISSING.
    writeTool("dpkg-query",
              "for p; do :; done\n"
              "case \" $FAKE_MISSING \" in *\" $p \"*) exit 1 ;; esac\n"
              "printf 'install ok installed'\n");
    writeTool("apt-get",
              "echo 'Reading package lists...'\n"
              "case \" $* \" in *' install '*)\n"
              "  for p; do :; done\n"
              "  echo \"E: Unable to locate package $p\" >&2; exit 100 ;;\n"
              "esac\n");
    // Configuring works; a build prints 80 lines, then a compiler error, and fails.
    writeTool("cmake",
              "case \"$1\" in\n"
              "  --build)\n"
              "    i=1; while [ $i -le 80 ]; do echo \"[$i/80] Building CXX object part$i.o\"; "
              "i=$((i + 1)); done\n"
              "    echo 'tools/srmutil/main.cpp:7:1: error: expected unqualified-id' >&2\n"
              "    exit 1 ;;\n"
              "  *) echo '-- Build files have been written' ;;\n"
              "esac\n");
    writeTool("ctest", "echo '1/1 Test #1: all ... Failed'; exit 8\n");
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  void writeTool(const std::string& name, const std::string& body) {
    const auto path = dir_ / "bin" / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  ProgramRun runScript(const std::string& script, const std::string& environment = "") {
    return runShell("PATH=" + shellQuoted((dir_ / "bin").string()) + ":\"$PATH\" " + environment +
                    " bash " + shellQuoted((sourceDir() / "scripts" / script).string()) + " " +
                    shellQuoted((dir_ / "build").string()));
  }

  std::filesystem::path dir_;
};

TEST_F(BuildScripts, AFailedBuildShowsItsOutputAndNamesTheStep) {
  for (const char* script : {"demo.sh", "test.sh"}) {
    SCOPED_TRACE(script);
    const ProgramRun run = runScript(script);
    const std::string all = run.out + run.err;
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(all, HasSubstr("==> Installing the Debian packages that are missing"));
    EXPECT_THAT(all, HasSubstr("==> Configuring "));
    EXPECT_THAT(all, HasSubstr("-- Build files have been written"));
    EXPECT_THAT(all, HasSubstr("==> Building "));
    // At least the last 50 lines of the failed step, the compiler's message among them.
    EXPECT_THAT(all, HasSubstr("[31/80] Building CXX object part31.o"));
    EXPECT_THAT(all, HasSubstr("[80/80] Building CXX object part80.o"));
    EXPECT_THAT(all, HasSubstr("main.cpp:7:1: error: expected unqualified-id"));
    EXPECT_THAT(run.err, HasSubstr(" failed (exit status 1)"));
    EXPECT_THAT(all, Not(HasSubstr("==> Running")));
  }
}

TEST_F(BuildScripts, AFailedInstallationShowsWhatAptSaid) {
  for (const char* script : {"demo.sh", "test.sh"}) {
    SCOPED_TRACE(script);
    const ProgramRun run = runScript(script, "FAKE_MISSING=mandoc");
    const std::string all = run.out + run.err;
    EXPECT_EQ(run.status, 100);
    EXPECT_THAT(all, HasSubstr("installing: mandoc"));
    EXPECT_THAT(all, HasSubstr("Reading package lists..."));
    EXPECT_THAT(all, HasSubstr("E: Unable to locate package mandoc"));
    EXPECT_THAT(run.err, HasSubstr("Installing the Debian packages that are missing "
                                   "(scripts/install-deps.sh) failed (exit status 100)"));
    EXPECT_THAT(all, Not(HasSubstr("==> Configuring")));
  }
}

TEST_F(BuildScripts, FailedTestsAreShownByTheTestScript) {
  writeTool("cmake", "echo '-- Build files have been written'\n");
  const ProgramRun run = runScript("test.sh");
  EXPECT_EQ(run.status, 8);
  EXPECT_THAT(run.out + run.err, HasSubstr("==> Running the tests"));
  EXPECT_THAT(run.out, HasSubstr("1/1 Test #1: all ... Failed"));
  EXPECT_THAT(run.err, HasSubstr("Running the tests failed (exit status 8)"));
}

// The README's install line as a root shell without sudo and a user with sudo run it: apt-get
// installs the packages of build-deb/ either way, through sudo where there is one.
TEST_F(BuildScripts, TheReadmeInstallLineServesRootAndSudo) {
  std::ifstream readme(sourceDir() / "README.md");
  std::string install;
  for (std::string line; std::getline(readme, line);) {
    if (line.find("apt-get install ./build-deb/*.deb") == std::string::npos) continue;
    EXPECT_TRUE(install.empty()) << "a second install line: " << line;
    install = line.substr(line.find_first_not_of(' '));
  }
  ASSERT_FALSE(install.empty());
  const auto work = dir_ / "work";
  std::filesystem::create_directories(work / "build-deb");
  for (const char* package : {"libsrmutil1_1.0.0_amd64.deb", "srmutil_1.0.0_amd64.deb"}) {
    std::ofstream(work / "build-deb" / package) << "!<arch>\n";
  }
  writeTool("apt-get", "echo \"apt-get $*\" >>\"$LOG\"\n");
  const std::string packages =
      "install ./build-deb/libsrmutil1_1.0.0_amd64.deb ./build-deb/srmutil_1.0.0_amd64.deb\n";
  for (const bool sudo : {false, true}) {
    SCOPED_TRACE(sudo ? "with sudo" : "without sudo");
    if (sudo) writeTool("sudo", "echo \"sudo $*\" >>\"$LOG\"\nexec \"$@\"\n");
    std::filesystem::remove(work / "log");
    // Only the stand-ins are on the PATH, so the machine's own sudo cannot answer.
    const ProgramRun run = runShell("cd " + shellQuoted(work.string()) +
                                    " && LOG=log PATH=" + shellQuoted((dir_ / "bin").string()) +
                                    " /bin/bash -c " + shellQuoted(install));
    EXPECT_EQ(run.status, 0) << run.err;
    std::ifstream log(work / "log");
    const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(said,
              sudo ? "sudo apt-get " + packages + "apt-get " + packages : "apt-get " + packages);
  }
}

// scripts/abi.sh in a tree of its own, on a real shared library whose interface the test
// breaks: the check fails on the break, and renew takes it with --accept-break only while
// NEWS.md marks no release of the library's major version.
class AbiScript : public ::testing::Test {
 protected:
  void SetUp() override {
    if (runShell("command -v abidw && command -v abidiff").status != 0) {
      GTEST_SKIP() << "abigail-tools is not installed";
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "srmabi-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    namespace fs = std::filesystem;
    for (const char* folder : {"tree/scripts", "tree/abi", "tree/cmake/debian", "library"}) {
      fs::create_directories(dir_ / folder);
    }
    fs::copy_file(sourceDir() / "scripts" / "abi.sh", dir_ / "tree" / "scripts" / "abi.sh");
    fs::copy_file(sourceDir() / "abi" / "suppressions.abignore",
                  dir_ / "tree" / "abi" / "suppressions.abignore");
    std::ofstream(dir_ / "library" / "CMakeLists.txt")
        << "cmake_minimum_required(VERSION 3.20)\n"
           "project(srmutil VERSION 1.0.0 LANGUAGES CXX)\n"
           "add_library(srmutil SHARED answer.cpp)\n"
           "set_target_properties(srmutil PROPERTIES VERSION 1.0.0 SOVERSION 1)\n"
           "install(TARGETS srmutil LIBRARY DESTINATION lib)\n";
    setInterface("int answer(int question) { return question; }\n");
    ASSERT_EQ(runShell("cmake -S " + path("library") + " -B " + path("build") +
                       " -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null")
                  .status,
              0);
  }

  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  std::string path(const std::string& part) const { return shellQuoted((dir_ / part).string()); }
  void setInterface(const std::string& source) {
    std::ofstream(dir_ / "library" / "answer.cpp") << source;
  }
  void setNews(const std::string& text) { std::ofstream(dir_ / "tree" / "NEWS.md") << text; }
  ProgramRun abi(const std::string& arguments) {
    return runShell("bash " + path("tree/scripts/abi.sh") + " " + arguments + " " + path("build"));
  }
  std::string baseline() const {
    std::ifstream in(dir_ / "tree" / "abi" / "libsrmutil.abi");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path dir_;
};

TEST_F(AbiScript, ABreakFailsTheCheckAndIsAcceptedOnlyBeforeTheRelease) {
  const std::string unreleased = "# News\n\n## Next\n\nNothing yet.\n";
  setNews(unreleased);
  ASSERT_EQ(abi("renew").status, 0);
  ASSERT_EQ(abi("check").status, 0);
  const std::string first = baseline();

  // answer(int) becomes answer(long): programs linked against the first are broken.
  setInterface("long answer(long question) { return question; }\n");
  const ProgramRun check = abi("check");
  EXPECT_EQ(check.status, 1);
  EXPECT_THAT(check.err, HasSubstr("libsrmutil.so.1: the change above breaks programs"));
  const ProgramRun refused = abi("renew");
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("the build breaks abi/libsrmutil.abi"));
  EXPECT_EQ(baseline(), first);

  // No release yet: the break may be accepted.
  const ProgramRun accepted = abi("renew --accept-break");
  EXPECT_EQ(accepted.status, 0) << accepted.err;
  EXPECT_NE(baseline(), first);
  const std::string second = baseline();

  // Once NEWS.md marks 1.0.0 released, no break of libsrmutil.so.1 is accepted.
  setNews("# News\n\n## Next\n\nNothing yet.\n\n## 1.0.0 (2027-01-03)\n\nThe first.\n");
  setInterface("int answer(int question) { return question; }\n");
  const ProgramRun released = abi("renew --accept-break");
  EXPECT_EQ(released.status, 1);
  EXPECT_THAT(released.err, HasSubstr("--accept-break refused: NEWS.md marks a release of "
                                      "libsrmutil.so.1"));
  EXPECT_EQ(baseline(), second);
  EXPECT_EQ(abi("check").status, 1);
  // A heading without a date is not a release.
  setNews("# News\n\n## 1.0.0\n\nComing.\n");
  EXPECT_EQ(abi("renew --accept-break").status, 0);
}

}  // namespace
