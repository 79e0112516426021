// Scripting.FileSystemObject and TextStream: text files opened for reading, decoded through
// iconv from the file's code page (the "ANSI" code page for non-Unicode text) into UTF-16.
//
// The ANSI code page of this system is the codeset of the locale environment (LC_ALL,
// LC_CTYPE, LANG), "UTF-8" when none names one; SetAnsiCodePage replaces it for the process
// (files of the old system are often "GB18030" or "CP936").
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "automation/automation.h"

namespace scripting {

using automation::Bstr;

enum IOMode : int32_t { ForReading = 1, ForWriting = 2, ForAppending = 8 };
enum Tristate : int32_t { TristateUseDefault = -2, TristateTrue = -1, TristateFalse = 0 };

// The codeset that ANSI text is decoded from.
std::string AnsiCodePage();
// "" restores the environment's codeset.
void SetAnsiCodePage(const std::string& codeset);

class TextStream : public automation::Object {
 public:
  ~TextStream() override;
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }

  // True when no character is left.
  bool get_AtEndOfStream();
  // The next line without its break (CR LF, LF or a lone CR); "input past end of file" at the
  // end.  Bytes the code page cannot decode raise an error naming the line.
  Bstr ReadLine();
  void SkipLine();
  int32_t get_Line() const { return line_; }
  void Close();

  // Used by FileSystemObject.
  static std::shared_ptr<TextStream> Open(const std::string& path, const std::string& codeset);

 private:
  bool Fill();
  std::FILE* file_ = nullptr;
  void* iconv_ = reinterpret_cast<void*>(-1);
  std::string raw_;      // bytes read, not yet decoded
  std::u16string text_;  // decoded characters not yet returned
  size_t pos_ = 0;       // next character of text_
  bool eofFile_ = false;
  bool undecodable_ = false;  // decoding stopped at bytes the code page does not have
  std::string codeset_;
  int32_t line_ = 1;
};

using TextStreamRef = std::shared_ptr<TextStream>;

class FileSystemObject : public automation::Object {
 public:
  static std::shared_ptr<FileSystemObject> New() { return std::make_shared<FileSystemObject>(); }
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }

  // Only ForReading is supported; create must be False.  format: TristateFalse = ANSI,
  // TristateTrue = UTF-16 (with or without BOM, little-endian), TristateUseDefault = ANSI.
  // "File not found" (53) or "Permission denied" (70) as automation errors.  Both "/" and "\"
  // separate the parts of path.
  TextStreamRef OpenTextFile(const Bstr& path, int32_t iomode = ForReading, bool create = false,
                             int32_t format = TristateFalse);
  bool FileExists(const Bstr& path);
};

// A path of the runtime as a file-system path: UTF-8, "\" turned into "/".
std::string FileSystemPath(const Bstr& path);

}  // namespace scripting
