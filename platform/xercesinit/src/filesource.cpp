/*
 * Feeds a descriptor to the parser with a prefetched first block ahead of direct reads. One Reader
 * per source holds the descriptor, block, position and failure flag; the stream given to the
 * parser only refers to it, so the source must outlive the stream. Prefetch belongs before the
 * parse, and failed() is asked after it, because a read error looks like a normal end of input.
 */
#include "xercesinit/filesource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <xercesc/util/BinInputStream.hpp>

namespace xercesinit {

using XERCES_CPP_NAMESPACE::BinInputStream;

class FileSource::Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}
  ~Reader() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool Prefetch() {
    const ssize_t n = ReadSome(first_, sizeof first_);
    if (n < 0) return false;
    firstLen_ = static_cast<size_t>(n);
    return true;
  }
  bool failed() const { return failed_; }
  XMLFilePos curPos() const { return pos_; }

  // A call never mixes buffered and direct bytes: with 16384 buffered and max 10000, calls give
  // 10000, then 6384, then read the descriptor.
  XMLSize_t Read(XMLByte* to, XMLSize_t max) {
    if (firstOff_ < firstLen_) {
      const size_t n = std::min(static_cast<size_t>(max), firstLen_ - firstOff_);
      std::memcpy(to, first_ + firstOff_, n);
      firstOff_ += n;
      pos_ += n;
      return n;
    }
    if (failed_ || fd_ < 0) return 0;
    const ssize_t n = ReadSome(to, max);
    if (n < 0) {
      // Sticky, so later calls return 0 without touching the descriptor again.
      failed_ = true;  // ends the input here
      return 0;
    }
    pos_ += static_cast<XMLFilePos>(n);
    return static_cast<XMLSize_t>(n);
  }

 private:
  ssize_t ReadSome(void* to, size_t max) {
    ssize_t n;
    do {
      n = ::read(fd_, to, max);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  int fd_;
  XMLFilePos pos_ = 0;
  XMLByte first_[16384];
  size_t firstLen_ = 0;
  size_t firstOff_ = 0;
  bool failed_ = false;
};

namespace {

// The parser deletes what makeStream gives it: a forwarder, the reader stays with the source.
class Forwarder : public BinInputStream {
 public:
  explicit Forwarder(FileSource::Reader& r) : r_(r) {}
  XMLFilePos curPos() const override { return r_.curPos(); }
  XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override {
    return r_.Read(toFill, maxToRead);
  }
  const XMLCh* getContentType() const override { return nullptr; }

 private:
  FileSource::Reader& r_;
};

}  // namespace

FileSource::FileSource(int fd, const XMLCh* systemId)
    : InputSource(systemId), reader_(new Reader(fd)) {}

FileSource::~FileSource() = default;

bool FileSource::Prefetch() { return reader_->Prefetch(); }

bool FileSource::failed() const { return reader_->failed(); }

BinInputStream* FileSource::makeStream() const {
  // A second stream would share the first one's read position.
  if (handedOut_) return nullptr;
  handedOut_ = true;
  return new Forwarder(*reader_);
}

}  // namespace xercesinit
