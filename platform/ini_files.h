#pragma once
// Settings files through the Windows profile functions.
#include <string>

class TIniFile {
 public:
  explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}
  const std::string& FileName() const { return fileName_; }

  std::string ReadString(const std::string& section, const std::string& name,
                         const std::string& fallback) const;

  // Each write goes to the file at once. A write that Windows refuses raises
  // EIniFileException "Unable to write to <file>".
  void WriteString(const std::string& section, const std::string& name, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& name, int value);
  void WriteBool(const std::string& section, const std::string& name, bool value);

 private:
  std::string fileName_;
};
