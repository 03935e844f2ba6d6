// The README's two scripts as a new user meets them when a step fails: a line per step, and
// the failing step's own output on the terminal. The packages and the build are played by
// stand-ins for dpkg-query, apt-get, cmake and ctest on the PATH, so no real build runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

}  // namespace
