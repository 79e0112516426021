#pragma once
// An open file as Xerces-C input, read in blocks as the parser asks for them: a file of any
// size, a pipe or a device is never held whole, and nothing is resolved as a URL.
#include <memory>

#include <xercesc/sax/InputSource.hpp>

namespace xercesinit {

class FileSource : public XERCES_CPP_NAMESPACE::InputSource {
 public:
  // Takes the descriptor; it is closed with the source.
  FileSource(int fd, const XMLCh* systemId);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Reads the first block before the parse, so that a file that cannot be read at all is
  // refused before anything changes; false when it cannot be read.
  bool Prefetch();
  // True when a read failed: the input ended there, and the parse is to be failed whatever
  // it made of the bytes before.
  bool failed() const;

  // The stream, once; later calls give null.
  XERCES_CPP_NAMESPACE::BinInputStream* makeStream() const override;

  class Reader;  // the descriptor, its first block and the read position

 private:
  std::unique_ptr<Reader> reader_;
  mutable bool handedOut_ = false;
};

}  // namespace xercesinit
