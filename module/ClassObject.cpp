// The one class object of the process: made on the first request, kept until process detach.
#include <mutex>
#include <new>

#include "module/ClassFactory.h"

namespace {

std::mutex classObjectGuard;
CPlayerClassFactory* classObject = nullptr;

}  // namespace

// Two first requests at once make one object; a request that found no memory leaves the next one to
// try again.
CPlayerClassFactory* TheClassObject() {
  std::lock_guard<std::mutex> guard(classObjectGuard);
  if (classObject == nullptr) classObject = new (std::nothrow) CPlayerClassFactory();
  return classObject;
}

void ReleaseClassObject() {
  CPlayerClassFactory* released = nullptr;
  {
    std::lock_guard<std::mutex> guard(classObjectGuard);
    released = classObject;
    classObject = nullptr;
  }
  if (released != nullptr) released->Release();
}
