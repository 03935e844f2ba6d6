/*
 * Loads a blob in pieces of 1 MiB when a BlobInput is built and joins their wide forms on request.
 * The constructor checks the source, then repeats: read, count against the limit, hold back a
 * character cut at the piece's end and put it in front of the next piece. In valid UTF-8 the
 * stored pieces therefore end between characters, and wide() can convert them one by one. Open,
 * read and size errors come from the constructor, encoding errors from wide().
 */
#include "tools/srmutil/blobinput.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include "srm/text.h"
#include "tools/srmutil/command.h"
#include "tools/srmutil/system.h"

namespace srmutil {
namespace {

constexpr std::size_t kPieceBytes = 1 << 20;

// How many bytes at the end of a piece start a UTF-8 character that goes on past it.
std::size_t unfinishedTail(const std::string& piece) {
  // A cut character has its first byte among the last three. For a piece ending in E2 82, the
  // first step skips 82 and the second finds E2 with length 3 > 2, so 2 is answered; for one
  // ending in E2 82 AC the answer is 0.
  for (std::size_t back = 1; back <= 3 && back <= piece.size(); ++back) {
    const auto byte = static_cast<unsigned char>(piece[piece.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// The units of the wide form of UTF-8 text: one a character, two for one beyond U+FFFF.
std::size_t unitsOf(const std::string& text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A continuation byte adds nothing, so C3 A9 counts 1 and F0 9F 98 80 counts 1 + 1 = 2.
    units += (byte & 0xC0) != 0x80 ? 1 : 0;
    units += byte >= 0xF0 ? 1 : 0;
  }
  return units;
}

// Opens the blob file; throws with the OS's reason when it cannot be opened or is a directory.
void openBlobFile(const std::string& path, const std::string& shown, std::ifstream& in) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found || error) {
    throw std::runtime_error("cannot open the blob file " + shown + ": " +
                             errorText(error ? error.value() : ENOENT));
  }
  if (status.type() == std::filesystem::file_type::directory) {
    throw std::runtime_error("the blob file " + shown +
                             " is a directory: give a file of UTF-8 text, or - for standard "
                             "input");
  }
  // Cleared so that an older error is not reported; EIO stands in when the stream fails without
  // setting errno.
  errno = 0;
  in.open(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot open the blob file " + shown + ": " +
                             errorText(errno != 0 ? errno : EIO));
  }
}

}  // namespace

BlobInput::BlobInput(const std::string& source, std::int64_t maxBytes)
    : shown_(source == "-" ? std::string("on standard input") : inQuotes(source)) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (source == "-") {
    if (isTerminal(0)) {
      std::fprintf(stderr,
                   "srmutil: job run: reading the blob from standard input until end of file "
                   "(Ctrl-D on a line of its own)\n");
    }
  } else {
    openBlobFile(source, inQuotes(source), file);
    in = &file;
  }
  const auto tooBig = [&] {
    return std::runtime_error("the blob " + std::string(source == "-" ? "" : "file ") + shown_ +
                              " holds more than --max-blob-size, " + std::to_string(maxBytes) +
                              " bytes: give a larger --max-blob-size, or a smaller blob");
  };
  std::error_code sizeError;
  // file_size answers its largest value when it fails, which passes the comparison, so sizeError
  // has to be tested after it. A pipe or standard input is held to the limit by the loop below
  // instead.
  if (source != "-" && std::filesystem::is_regular_file(source, sizeError) &&
      std::filesystem::file_size(source, sizeError) > static_cast<std::uintmax_t>(maxBytes) &&
      !sizeError) {
    throw tooBig();  // refused before a byte is read
  }
  std::string carried;  // the start of a character that the last piece cut
  std::uint64_t total = 0;
  for (;;) {
    std::string piece;
    piece.reserve(kPieceBytes + carried.size());
    piece = std::move(carried);
    const std::size_t start = piece.size();
    piece.resize(start + kPieceBytes);
    errno = 0;
    in->read(&piece[start], static_cast<std::streamsize>(kPieceBytes));
    const auto got = static_cast<std::size_t>(in->gcount());
    piece.resize(start + got);
    if (in->bad()) {
      throw std::runtime_error(source == "-" ? std::string("cannot read the blob from standard "
                                                           "input")
                                             : "cannot read the blob file " + shown_ + ": " +
                                                   errorText(errno != 0 ? errno : EIO));
    }
    // Carried bytes were counted with the piece they came from, so only the new ones are added.
    total += got;
    if (total > static_cast<std::uint64_t>(maxBytes)) throw tooBig();
    // read() falls short only at the end or on failure. A source of exactly 1 MiB takes a second
    // round with got = 0, which still stores carried bytes.
    const bool last = got < kPieceBytes;
    // After the last piece nothing can complete a cut character, so its bytes stay in for the
    // conversion to judge.
    const std::size_t tail = last ? 0 : unfinishedTail(piece);
    carried.assign(piece, piece.size() - tail, tail);
    piece.resize(piece.size() - tail);
    if (!piece.empty()) {
      units_ += unitsOf(piece);
      pieces_.push_back(std::move(piece));
    }
    if (last) break;
  }
}

std::wstring BlobInput::wide(bool consume) {
  std::wstring blob;
  blob.reserve(units_);
  for (std::string& piece : pieces_) {
    const CWideString converted(piece);
    if (!converted.initialized()) {
      throw std::runtime_error("the blob " + shown_ + " is not UTF-8 text");
    }
    blob += converted.wString();
    // clear() may keep the string's memory; swapping with an empty one gives it back before the
    // next piece is converted.
    if (consume) std::string().swap(piece);
  }
  if (consume) pieces_.clear();
  return blob;
}

}  // namespace srmutil
