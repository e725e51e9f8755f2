// The in-process server's entry points: DllGetClassObject hands out a class factory for the WMI
// locator class, DllCanUnloadNow lets COM free the DLL once nothing is held, and the report is
// written when the DLL leaves the process.
#include <windows.h>

#include "tests/wmi_provider/ledger.h"
#include "tests/wmi_provider/wmi_objects.h"

namespace wmiprov {
namespace {

Ledger& ledger() { return Ledger::get(); }

class Factory final : public IClassFactory, public Tracked {
 public:
  // Only the COM runtime holds the factory: its coming and going are no event of the caller's.
  Factory() : Tracked("factory", false) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!usable("QueryInterface")) return E_UNEXPECTED;
    if (out == nullptr) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      addRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!usable("CreateInstance")) return E_UNEXPECTED;
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (auto planned = ledger().enter("CreateInstance")) return *planned;
    IWbemLocator* locator = newLocator();
    const HRESULT result = locator->QueryInterface(iid, out);
    locator->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    ledger().locks() += lock ? 1 : -1;
    return S_OK;
  }
};

}  // namespace
}  // namespace wmiprov

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  using namespace wmiprov;
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (clsid != kWbemLocatorClass) return CLASS_E_CLASSNOTAVAILABLE;
  if (auto planned = ledger().enter("DllGetClassObject")) return *planned;
  Factory* factory = new Factory();
  const HRESULT result = factory->QueryInterface(iid, out);
  factory->Release();
  return result;
}

extern "C" HRESULT WINAPI DllCanUnloadNow() {
  using namespace wmiprov;
  ledger().enter("DllCanUnloadNow");
  const bool held = ledger().anyObjectHeld() || ledger().locks() > 0;
  ledger().event(held ? "unload refused" : "unload");
  return held ? S_FALSE : S_OK;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // Statics are still alive here: the runtime destroys them after DllMain's detach returns.
  if (reason == DLL_PROCESS_DETACH) wmiprov::Ledger::get().writeReport();
  return TRUE;
}
