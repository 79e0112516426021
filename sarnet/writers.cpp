// CSarnet writers: the document serialised to a file, a memory block, a buffer or a string.
#include "detail.h"

#include "filewrite/filewrite.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sarnet_detail;

namespace {

// Serialises the current document through one path and delivers the bytes to a file, a new block,
// a caller's buffer or a string. The public writers check that document and implementation are
// set, then call Serialize, directly or through SerializeToMemory. Serialize creates the library's
// writer and output objects, and Write measures the tree to choose the thread on which they run.
// The memory variants hold the whole result in a growing target before they copy it out, so a
// failed serialisation leaves the caller's memory untouched.
constexpr XMLSize_t kInitialCapacity = 1023;

// Format target over a whole-file write; remembers a failed write.
class FileTarget : public xc::XMLFormatTarget {
 public:
  explicit FileTarget(filewrite::File& file) : file_(file) {}
  void writeChars(const XMLByte* const bytes, const XMLSize_t count,
                  xc::XMLFormatter* const) override {
    // After the first failure later chunks are dropped. writeChars returns nothing, so the flag is
    // how WriteToFile learns of it.
    if (ok_) ok_ = file_.Write(bytes, count);
  }
  bool ok() const { return ok_; }

 private:
  filewrite::File& file_;
  bool ok_ = true;
};

}  // namespace

namespace {

// Deepest element nesting of the document, found without recursion.
size_t Depth(const xc::DOMNode* root) {
  // Depth is counted from the given node: started at the document, the root element is level 1 and
  // text directly inside it level 2.
  size_t depth = 0;
  size_t deepest = 0;
  const xc::DOMNode* cur = root;
  while (cur != nullptr) {
    if (const xc::DOMNode* child = cur->getFirstChild()) {
      cur = child;
      deepest = std::max(deepest, ++depth);
      continue;
    }
    while (cur != root && cur->getNextSibling() == nullptr) {
      cur = cur->getParentNode();
      --depth;
    }
    if (cur == root) break;
    cur = cur->getNextSibling();
  }
  return deepest;
}

// The DOM library's serialiser recurses once per level of the tree.  Deep documents are
// written on a helper thread whose stack is sized for their depth, so that they cannot
// overflow the caller's stack.
constexpr size_t kDepthOnCallerStack = 1000;
constexpr size_t kStackPerLevel = 2048;

bool Write(xc::DOMLSSerializer* writer, xc::DOMDocument* doc, xc::DOMLSOutput* output) {
  const size_t depth = Depth(doc);
  if (depth <= kDepthOnCallerStack) return writer->write(doc, output);
  // The job lives on this stack frame and is used by the other thread, which is sound because the
  // join below comes before the return.
  struct Job {
    xc::DOMLSSerializer* writer;
    xc::DOMDocument* doc;
    xc::DOMLSOutput* output;
    bool ok;
  } job{writer, doc, output, false};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  // One MiB plus 2048 bytes per level: a depth of 5000 asks for 1048576 + 10240000 = 11288576
  // bytes. A depth of exactly 1000 still runs on the caller's stack.
  bool started = pthread_attr_setstacksize(&attr, (1u << 20) + depth * kStackPerLevel) == 0;
  pthread_t thread;
  started = started && pthread_create(
                           &thread, &attr,
                           [](void* p) -> void* {
                             auto* j = static_cast<Job*>(p);
                             // An exception leaving a thread's start function would end the
                             // process, so it becomes a plain failure here.
                             try {
                               j->ok = j->writer->write(j->doc, j->output);
                             } catch (...) {
                               j->ok = false;
                             }
                             return nullptr;
                           },
                           &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return false;
  pthread_join(thread, nullptr);
  return job.ok;
}

}  // namespace

// The caller must have checked document and implementation. The writer and the output are released
// by hand on success and failure alike; the target stays the caller's.
bool Ops::Serialize(CSarnet& s, xc::XMLFormatTarget& target) {
  auto* ls = static_cast<xc::DOMImplementationLS*>(s.implementation);
  xc::DOMLSSerializer* writer = ls->createLSSerializer(xc::XMLPlatformUtils::fgMemoryManager);
  if (writer == nullptr) return false;
  xc::DOMLSOutput* output = nullptr;
  bool ok = false;
  try {
    output = ls->createLSOutput(xc::XMLPlatformUtils::fgMemoryManager);
    output->setByteStream(&target);
    ok = Write(writer, s.document, output);
  } catch (...) {
    ok = false;
  }
  if (output != nullptr) output->release();
  writer->release();
  return ok;
}

bool Ops::SerializeToMemory(CSarnet& s, xc::MemBufFormatTarget& target) {
  if (s.document == nullptr || s.implementation == nullptr) return false;
  return Serialize(s, target);
}

int32_t CSarnet::WriteToFile(const std::string& path) {
  try {
    if (document == nullptr || implementation == nullptr) return -1;
    // A failure never leaves the destination half-written.
    filewrite::File file(path);
    if (!file.Ok()) return -1;
    FileTarget target(file);
    // Both results count, as the serialiser's own result need not reflect a write that the target
    // refused. Commit is reached only when both are good.
    if (!Ops::Serialize(*this, target) || !target.ok()) return -1;
    return file.Commit() ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

// The caller gets a new[] block and must free it with delete[]. The returned size includes the
// closing zero: 5 bytes of output give a block of 6 and the result 6.
int32_t CSarnet::WritetoMem(char** block) {
  try {
    if (block == nullptr) return -1;
    if (document == nullptr || implementation == nullptr) return -1;
    xc::MemBufFormatTarget target(kInitialCapacity);
    if (!Ops::SerializeToMemory(*this, target)) return -1;
    const XMLSize_t len = target.getLen();
    char* out = new char[len + 1];
    std::memset(out, 0, len + 1);
    std::memcpy(out, target.getRawBuffer(), len);
    *block = out;
    return static_cast<int32_t>(len + 1);
  } catch (...) {
    return -1;
  }
}

// Here no closing zero is written and the result is the bare length, so a buffer of exactly that
// size is enough.
int32_t CSarnet::WriteToMem(char* buffer, int size) {
  try {
    if (buffer == nullptr) return -1;
    if (document == nullptr || implementation == nullptr) return -1;
    xc::MemBufFormatTarget target(kInitialCapacity);
    if (!Ops::SerializeToMemory(*this, target)) return -1;
    const XMLSize_t len = target.getLen();
    // The sign is tested before the cast, since a negative size would turn into a huge unsigned
    // one and pass the comparison.
    if (size < 0 || static_cast<XMLSize_t>(size) < len) return -1;
    std::memcpy(buffer, target.getRawBuffer(), len);
    return static_cast<int32_t>(len);
  } catch (...) {
    return -1;
  }
}

int32_t CSarnet::WriteToMem(std::string& out) {
  try {
    if (document == nullptr || implementation == nullptr) return -1;
    xc::MemBufFormatTarget target(kInitialCapacity);
    if (!Ops::SerializeToMemory(*this, target)) return -1;
    const XMLSize_t len = target.getLen();
    const auto* raw = reinterpret_cast<const char*>(target.getRawBuffer());
    // The string ends at the first zero byte, as zero-terminated text does.
    out.assign(raw, strnlen(raw, len));
    // The result is the full serialised length plus one, even if the string was cut at an earlier
    // zero byte.
    return static_cast<int32_t>(len + 1);
  } catch (...) {
    return -1;
  }
}

// A failed write and an empty result look the same to the caller.
std::string CSarnet::WriteToStr() {
  try {
    std::string out;
    if (WriteToMem(out) < 0) return std::string();
    return out;
  } catch (...) {
    return std::string();
  }
}
