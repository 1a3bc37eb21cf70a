/*
 * Turns errno values into short phrases that callers put in parentheses after their own words,
 * with strerror covering the rest.
 */
#include "host/FileCheck.h"

#include <cerrno>
#include <cstring>

namespace pictavo {

std::string DescribeErrno(int error) {
  switch (error) {
    case ENOENT:
      return "no such file";
    case EACCES:
    case EPERM:
      return "permission denied";
    case ENOTDIR:
      return "a part of the path is not a directory";
    case ENAMETOOLONG:
      return "name too long";
    case ELOOP:
      return "too many symbolic links";
    default: {
      std::string text = std::strerror(error);
      // Lower-cased to read on mid-sentence: "Is a directory" becomes "is a directory".
      if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
      return text;
    }
  }
}

}  // namespace pictavo
