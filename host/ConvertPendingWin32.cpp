// convert on Windows comes with the converter's per-system output files.
#include "host/Commands.h"
#include "host/Failure.h"

namespace pictavo {

int RunConvert(const Arguments&) {
  ReportFailure("convert", "is not available in this build for Windows");
  return kExitFailed;
}

}  // namespace pictavo
