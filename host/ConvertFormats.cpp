// The formats that pictavo convert writes, and the names and extensions that choose them.
#include <string>

#include "bitmaputil/ZBitmapUtil.h"
#include "host/Convert.h"
#include "host/LoadFailure.h"
#include "host/SystemFiles.h"

namespace pictavo {
namespace {

// FormatNamed compares the first string with lower-cased input, so it must be lower case. Callers
// receive pointers into this table, which stay valid for the whole run.
constexpr Format kFormats[] = {
    {"gif", "GIF", "gif", kSaveGIF},  {"jpeg", "JPEG", "jpg", kSaveJPEG},           {"bmp", "BMP", "bmp", kSaveBMP},
    {"png", "PNG", "png", kSavePNG},  {"ota", "OTA bitmap", "otb", kSaveOTABitmap}, {"wbmp", "WBMP", "wbmp", kSaveWBMP},
};

// The extensions of OUT that choose a format, the module's own file filter among them.
struct Extension {
  const char* extension;
  const char* format;
};
// Each second string has to match a first string in kFormats, else FormatOfExtension returns null
// for that extension.
constexpr Extension kExtensions[] = {
    {"gif", "gif"}, {"jpg", "jpeg"}, {"jpeg", "jpeg"}, {"jfif", "jpeg"}, {"bmp", "bmp"},  {"png", "png"},
    {"otb", "ota"}, {"ota", "ota"},  {"obm", "ota"},   {"wbmp", "wbmp"}, {"wbm", "wbmp"},
};

// Changes ASCII letters only, so the bytes of UTF-8 names pass through unaltered whatever the
// locale.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

const Format* FormatNamed(const std::string& name) {
  std::string wanted = Lower(name);
  if (wanted == "jpg") wanted = "jpeg";
  if (wanted == "otb") wanted = "ota";
  for (const Format& format : kFormats) {
    if (wanted == format.name) return &format;
  }
  return nullptr;
}

const Format* FormatOfExtension(const std::string& path) {
  const std::string name = BaseName(path);
  const size_t dot = name.find_last_of('.');
  // A leading dot marks a hidden file, not an extension: ".png" gives null.
  if (dot == std::string::npos || dot == 0) return nullptr;
  const std::string extension = Lower(name.substr(dot + 1));
  for (const Extension& e : kExtensions) {
    if (extension == e.extension) return FormatNamed(e.format);
  }
  return nullptr;
}

// Content wins over the name: PNG data in "a.jpg" gives png. The extension counts only when
// sniffing finds nothing; a sniffed format that kFormats lacks gives null.
const Format* OwnFormat(const std::string& in) {
  const std::string sniffed = SniffFormat(in);
  if (!sniffed.empty()) return FormatNamed(sniffed);
  return FormatOfExtension(in);
}

// Cuts at the last dot only: "a.tar.gz" gives "a.tar", while ".png" stays whole.
std::string StemOf(const std::string& path) {
  const std::string name = BaseName(path);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace pictavo
