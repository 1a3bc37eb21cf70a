/*
 * Unpacks the embedded sample into a fresh temporary folder and registers both for removal,
 * handing back either the path or the failed subject with its reason.
 */
#include "host/DefaultSample.h"

#include "host/Interrupt.h"
#include "host/SystemFiles.h"

namespace pictavo {

const char kDefaultSampleName[] = PICTAVO_DEFAULT_SAMPLE_NAME;

bool WriteDefaultSample(std::string* path, std::string* subject, std::string* reason) {
  std::string folder;
  if (!MakeTemporaryFolder(&folder, reason)) {
    *subject = folder;
    return false;
  }
  const std::string file = JoinPath(folder, kDefaultSampleName);
  // Registered before writing, so an interrupt or the RestoreAll below also removes a half-written
  // file.
  NoteTemporaryFile(file.c_str(), folder.c_str());
  if (std::string why = WriteNewFile(file, kDefaultSample, kDefaultSampleSize); !why.empty()) {
    *subject = file;
    *reason = std::move(why);
    RestoreAll();
    return false;
  }
  *path = file;
  return true;
}

}  // namespace pictavo
