// pictavo register / unregister: the module's self-registration.
#include <cstdio>

#include "host/Commands.h"
#include "host/Failure.h"
#include "host/PlayerSource.h"

namespace pictavo {

// Turns either command into one call of the module's matching export; a call that could not be
// made and a failing HRESULT both end in kExitFailed.
int RunRegister(const Arguments& arguments, bool registering) {
  const char* command = registering ? "register" : "unregister";
  // The first argument always ends the command, with help or a usage error, so `register x --help`
  // fails on x.
  for (const std::string& argument : arguments) {
    if (IsHelp(argument)) {
      PrintHelp(command);
      return kExitOk;
    }
    return UsageFailure(command, "unexpected argument '" + argument + "'");
  }
  const char* exportName = registering ? "DllRegisterServer" : "DllUnregisterServer";
  PlayerSource source;
  SourceFailure failure;
  std::string module;
  HRESULT result = E_FAIL;
  if (!source.CallModuleExport(exportName, &result, &module, &failure)) {
    ReportFailure(failure.subject, failure.reason);
    return kExitFailed;
  }
  // A true return above means only that the export ran; its own HRESULT still decides. E_FAIL
  // prints as 0x80004005, ten characters that fit in code.
  if (FAILED(result)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", unsigned(result));
    ReportFailure(module, std::string(exportName) + " failed (" + code + ")");
    return kExitFailed;
  }
  std::printf("%s %s\n", registering ? "registered" : "unregistered", module.c_str());
  return kExitOk;
}

}  // namespace pictavo
