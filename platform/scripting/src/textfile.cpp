/*
 * Reads text files line by line, decoding them from a code page into UTF-16. OpenTextFile picks
 * the codeset and hands the path to TextStream::Open, which acquires the file and the iconv
 * descriptor. From then on Fill moves data in blocks: file bytes go to raw_, decoded characters to
 * text_, and ReadLine takes them from pos_ onwards. Fill may move pos_ and text_, so positions
 * must be read again after each call. The code page setting is shared by the process under a
 * mutex, but a stream keeps the codeset it was opened with.
 */
#include "scripting/textfile.h"

#include <errno.h>
#include <iconv.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace scripting {

using namespace automation;

namespace {

std::mutex g_codePageMutex;
std::string g_codePage;

std::string EnvironmentCodeset() {
  // The first variable that is set and not empty decides, even when it names no codeset; later
  // ones are then not consulted.
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string s(v);
    size_t dot = s.find('.');
    if (dot == std::string::npos) return "UTF-8";  // "C", "POSIX", "en_US": no codeset named
    // Takes the part between the dot and any modifier: "de_DE.ISO-8859-15@euro" gives
    // "ISO-8859-15".
    std::string cs = s.substr(dot + 1);
    size_t at = cs.find('@');
    if (at != std::string::npos) cs.resize(at);
    if (EqualsNoCase(FromUtf8(cs), u"utf8")) return "UTF-8";
    return cs.empty() ? "UTF-8" : cs;
  }
  return "UTF-8";
}

// Puts the error number in the low 16 bits of an HRESULT, so 53 becomes 0x800A0035.
[[noreturn]] void Fail(int32_t number, const Bstr& what) {
  throw AutomationError::FromHResult(int32_t(0x800A0000u | uint32_t(number)), what, u"Scripting");
}

}  // namespace

// With no codeset set, the environment is read again on each call.
std::string AnsiCodePage() {
  std::lock_guard<std::mutex> lock(g_codePageMutex);
  return g_codePage.empty() ? EnvironmentCodeset() : g_codePage;
}

void SetAnsiCodePage(const std::string& codeset) {
  std::lock_guard<std::mutex> lock(g_codePageMutex);
  // The name is not checked here; one that iconv does not know shows up as an error in
  // TextStream::Open.
  g_codePage = codeset;
}

std::string FileSystemPath(const Bstr& path) {
  std::string p = ToUtf8(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

// ---- TextStream ---------------------------------------------------------------------------

const ClassInfo& TextStream::Info() {
  static const ClassInfo info =
      ClassBuilder<TextStream>(u"TextStream", u"Scripting.TextStream",
                               u"{428CFD83-328A-4151-BAFF-4A7709F8D5F4}",
                               u"{F452CB68-5B1B-4436-ACEA-7A7E0CE674F2}")
          .Get(u"AtEndOfStream", 1,
               [](TextStream& s) { return Variant::Bool(s.get_AtEndOfStream()); })
          .Get(u"Line", 2, [](TextStream& s) { return Variant::I4(s.get_Line()); })
          .Method(u"ReadLine", 3, 0, [](TextStream& s, Args&) { return Variant(s.ReadLine()); })
          .Method(u"SkipLine", 4, 0,
                  [](TextStream& s, Args&) {
                    s.SkipLine();
                    return Variant();
                  })
          .Method(u"Close", 5, 0,
                  [](TextStream& s, Args&) {
                    s.Close();
                    return Variant();
                  })
          .Build();
  return info;
}

TextStream::~TextStream() { Close(); }

TextStreamRef TextStream::Open(const std::string& path, const std::string& codeset) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == EACCES) Fail(70, u"Permission denied");
    Fail(53, u"File not found");
  }
  // On POSIX, fopen can open a directory for reading and fail only at the first read, so
  // directories are refused up front.
  if (S_ISDIR(st.st_mode)) Fail(70, u"Permission denied");
  iconv_t cd = iconv_open("UTF-16LE", codeset.c_str());
  if (cd == iconv_t(-1)) {
    if (errno == ENOMEM) throw automation::AutomationError(automation::ErrorKind::OutOfMemory);
    Fail(5, u"Unknown code page " + FromUtf8(codeset));
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    iconv_close(cd);
    if (errno == ENOMEM) throw automation::AutomationError(automation::ErrorKind::OutOfMemory);
    if (errno == ENOENT) Fail(53, u"File not found");
    Fail(70, u"Permission denied");
  }
  // Until the stream owns them, the file and the descriptor must be closed by hand. They are
  // handed over only after the steps that can throw, so a stream destroyed early has nothing to
  // close and neither handle is closed twice.
  std::shared_ptr<TextStream> s;
  try {
    s = std::make_shared<TextStream>();
    s->codeset_ = codeset;
  } catch (...) {
    std::fclose(f);
    iconv_close(cd);
    throw;
  }
  s->file_ = f;
  s->iconv_ = cd;
  return s;
}

// Can be called repeatedly, and the destructor relies on that. Characters already decoded stay
// readable afterwards. Setting eofFile_ matters because ReadLine calls Fill without testing file_,
// and Fill must not reach fread with a null file.
void TextStream::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (iconv_ != reinterpret_cast<void*>(-1)) iconv_close(static_cast<iconv_t>(iconv_));
  iconv_ = reinterpret_cast<void*>(-1);
  eofFile_ = true;
}

// Decodes the next block of the file onto text_; false when nothing more can come.
bool TextStream::Fill() {
  // Raised on the call after the one that met the bad bytes, when the good text before them has
  // been used up. line_ then still names the line being read.
  if (undecodable_)
    Fail(5, u"Text that the code page " + FromUtf8(codeset_) + u" cannot decode (line " +
                FromUtf8(std::to_string(line_)) + u")");
  if (eofFile_) return false;
  char block[16384];
  size_t n = std::fread(block, 1, sizeof block, file_);
  if (n == 0) {
    if (std::ferror(file_)) Fail(57, u"Device I/O error");
    // Set before the check below, so a call after that error reports the end of the file.
    eofFile_ = true;
    if (!raw_.empty())
      Fail(5, u"Incomplete character at the end of the file (line " +
                  FromUtf8(std::to_string(line_)) + u")");
    return false;
  }
  raw_.append(block, n);
  // Drops characters already returned, so the buffer holds about a block plus the unread text
  // instead of the whole file.
  if (pos_ > 0) {
    text_.erase(0, pos_);
    pos_ = 0;
  }
  // One input byte that became a surrogate pair would need 4 output bytes, so this leaves ample
  // room for a whole block.
  std::string out(raw_.size() * 4 + 8, '\0');
  char* in = raw_.data();
  size_t inLeft = raw_.size();
  char* op = out.data();
  size_t outLeft = out.size();
  size_t rc = iconv(static_cast<iconv_t>(iconv_), &in, &inLeft, &op, &outLeft);
  // Bytes that cannot be decoded are reported when the reader reaches them; the text before
  // them is delivered first.
  if (rc == size_t(-1) && errno == EILSEQ) undecodable_ = true;
  // iconv updates the pointers and remaining counts even when it stops early, so what it decoded
  // before an error is still counted here.
  size_t produced = out.size() - outLeft;
  raw_.erase(0, raw_.size() - inLeft);  // keep an incomplete sequence for the next block
  size_t start = text_.size();
  text_.resize(start + produced / 2);
  // Open asked for UTF-16LE, so the low byte comes first whatever the host's byte order: 0x41 0x00
  // becomes 0x0041.
  for (size_t i = 0; i < produced / 2; ++i)
    text_[start + i] = char16_t(uint8_t(out[2 * i]) | (uint16_t(uint8_t(out[2 * i + 1])) << 8));
  // A byte-order mark opens some files; it is not part of the text.
  if (start == 0 && line_ == 1 && !text_.empty() && text_[0] == u'\uFEFF') text_.erase(0, 1);
  return true;
}

bool TextStream::get_AtEndOfStream() {
  // A loop, because Fill can succeed without adding a character, for example when a block held
  // only part of one or just a byte-order mark.
  while (pos_ >= text_.size())
    if (!file_ || !Fill()) return true;
  return false;
}

Bstr TextStream::ReadLine() {
  if (get_AtEndOfStream()) Fail(62, u"Input past end of file");
  Bstr line;
  for (;;) {
    size_t i = pos_;
    while (i < text_.size() && text_[i] != u'\n' && text_[i] != u'\r') ++i;
    line.append(text_, pos_, i - pos_);
    pos_ = i;
    if (i < text_.size()) break;
    // The last line may have no break; what was gathered is returned and counted as a line.
    if (!Fill()) {
      ++line_;
      return line;
    }
  }
  char16_t brk = text_[pos_++];
  if (brk == u'\r') {
    // The CR may be the last character of a block with its LF in the next one. Without this read
    // the LF would come back as an extra empty line. After undecodable bytes Fill would throw and
    // lose the finished line, so it is not called.
    if (pos_ >= text_.size() && !undecodable_) Fill();
    if (pos_ < text_.size() && text_[pos_] == u'\n') ++pos_;
  }
  ++line_;
  return line;
}

void TextStream::SkipLine() { ReadLine(); }

// ---- FileSystemObject ---------------------------------------------------------------------

const ClassInfo& FileSystemObject::Info() {
  static const ClassInfo info =
      ClassBuilder<FileSystemObject>(u"FileSystemObject", u"Scripting.FileSystemObject",
                                     u"{CC330606-747A-4B3D-9CC0-4FFDE0A6F321}",
                                     u"{BA351F4F-8272-4646-8B82-99383902D4B5}")
          .Method(u"OpenTextFile", 1, -1,
                  [](FileSystemObject& f, Args& a) {
                    CheckArgCount(a, 1, 4);
                    // An argument that is left out or Empty takes the default.
                    int32_t mode = a.size() > 1 && !a[1].IsEmpty() ? a[1].ToLong() : ForReading;
                    bool create = a.size() > 2 && !a[2].IsEmpty() ? a[2].ToBool() : false;
                    int32_t fmt = a.size() > 3 && !a[3].IsEmpty() ? a[3].ToLong() : TristateFalse;
                    return Variant(f.OpenTextFile(a[0].ToBstr(), mode, create, fmt));
                  })
          .Method(u"FileExists", 2, 1,
                  [](FileSystemObject& f, Args& a) {
                    return Variant::Bool(f.FileExists(a[0].ToBstr()));
                  })
          .Build();
  return info;
}

TextStreamRef FileSystemObject::OpenTextFile(const Bstr& path, int32_t iomode, bool create,
                                             int32_t format) {
  if (iomode != ForReading || create) Fail(5, u"Only reading an existing file is supported");
  // Any format other than TristateTrue, unknown values included, is read as ANSI.
  std::string codeset = format == TristateTrue ? "UTF-16" : AnsiCodePage();
  return TextStream::Open(FileSystemPath(path), codeset);
}

bool FileSystemObject::FileExists(const Bstr& path) {
  struct stat st {};
  // False for a directory, and also when stat fails for whatever reason, such as a missing
  // permission.
  return ::stat(FileSystemPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {
struct Registrar {
  Registrar() {
    RegisterClass(FileSystemObject::Info(), [] { return ObjRef(FileSystemObject::New()); });
  }
} registrar;
}  // namespace

}  // namespace scripting
