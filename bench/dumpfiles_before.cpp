// The writer of an earlier checkout's dump files, built in beside this tree's: its sources and
// headers come from that checkout, with every name they share with this tree's renamed.
#include "bench/blobwriter.h"
#include "srm/dumpfiles.h"

namespace {

bool writeBefore(const char* directory, std::int64_t job, std::wstring&& blob) {
  CDumpFile file(SRM_JOB_ITERATION, 7, 33, job, 1, directory);
  return file.dumpXMLBlob(std::move(blob));
}

const BlobWriter kBefore = {"before", writeBefore};

}  // namespace

const BlobWriter* blobWriterBefore() { return &kBefore; }
