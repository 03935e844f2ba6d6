// srmutil job run: a data-collection job's dump-file cycle, one blob per iteration.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "srm/text.h"
#include "tools/srmutil/subclient.h"

namespace srmutil {
namespace {

// The blob as wide text; throws when it cannot be read or is not UTF-8.
std::wstring readBlob(const std::string& source) {
  std::string text;
  if (source == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) throw std::runtime_error("cannot read the blob from standard input");
  } else {
    std::ifstream in(source, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open the blob file " + source);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read the blob file " + source);
  }
  const std::wstring wide = CWideString(text).wString();
  if (wide.empty() && !text.empty()) {
    throw std::runtime_error("the blob " +
                             (source == "-" ? std::string("on standard input") : source) +
                             " is not UTF-8 text");
  }
  return wide;
}

struct JobOptions {
  SubclientOptions subclient;
  std::int64_t job = 0;
  int iterations = 1;
  std::string blob;
  bool fail = false;
};

int runJob(const JobOptions& options) {
  const std::wstring blob = readBlob(options.blob);
  CDumpFile dumpFile = openDumpFile(options.subclient, options.job, 0);
  std::int64_t last = -1;
  dumpFile.getLastItrIdUsedForDumping(last);
  const std::int64_t first = std::max<std::int64_t>(last + 1, 1);

  bool ok = true;
  for (int i = 0; i < options.iterations; ++i) {
    const std::int64_t iteration = first + i;
    dumpFile.setItrId(iteration);
    const bool written = dumpFile.dumpXMLBlob(blob);
    const std::string path = dumpFile.getFullName();
    const auto files = listDumpFiles(dumpFile);
    std::cout << "iteration " << iteration << " (" << i + 1 << " of " << options.iterations
              << "): ";
    std::error_code missing;
    const auto size = std::filesystem::file_size(path, missing);
    if (!written) {
      std::cout << "writing " << dumpFile.GetName() << " failed";
      ok = false;
    } else if (missing) {
      std::cout << "nothing written (nDUMPFILELIMIT is " << dumpFile.getDumpFileLimit() << ")";
    } else {
      std::cout << "wrote " << dumpFile.GetName() << " (" << size << " bytes)";
    }
    std::cout << "; " << files.size() << " dump file" << (files.size() == 1 ? "" : "s")
              << " in the directory\n";
  }
  if (options.fail) {
    const bool marked = dumpFile.markAsFailed();
    std::cout << "job " << options.job << (marked ? " marked failed" : " not wholly marked failed")
              << "\n";
    ok = ok && marked;
  }
  std::cout << dumpFile.getDirectory().str() << " now holds:\n";
  printDumpFiles(listDumpFiles(dumpFile), "  ");
  if (!ok) {
    return srmutil::fail(
        "job run: the job's dump files were not all written or marked; see "
        "the log lines at level -1");
  }
  return 0;
}

}  // namespace

void addJobCommand(CLI::App& app, Dispatch& dispatch) {
  auto options = std::make_shared<JobOptions>();
  CLI::App* job = app.add_subcommand("job", "Run a data-collection job's dump-file cycle");
  job->require_subcommand(1);
  CLI::App* run = job->add_subcommand(
      "run",
      "Write one blob per iteration through the dump-file object (pruning earlier jobs' files "
      "first), with a line per iteration; --fail marks the job failed at the end");
  addSubclientOptions(*run, options->subclient);
  run->add_option("--job", options->job, "The job id (1 or more)")->required();
  run->add_option("--iterations", options->iterations, "How many iterations to run")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  run->add_option("--blob", options->blob, "The XML blob, a UTF-8 file; - reads standard input")
      ->required();
  run->add_flag("--fail", options->fail, "Mark the job failed after the last iteration");
  run->callback([&dispatch, options] { dispatch.select([options] { return runJob(*options); }); });
}

}  // namespace srmutil
