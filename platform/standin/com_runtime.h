// What the stand-in's COM has handed out on the machine, and the bookkeeping its functions share
// (com.cpp, wbem.cpp, wmi.cpp, message_box.cpp). Private to the stand-in: tests look at the
// machine's Wmi and ledger instead.
//
// Every object, reference, string and array header stays at its address until the machine is
// reset, so that no ledger handle is ever reused; releasing marks a resource released and
// scribbles over what it held (array data is freed, so that a read after VariantClear trips
// AddressSanitizer).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/standin/com.h"
#include "platform/standin/ledger.h"
#include "platform/standin/wmi.h"

namespace standin {

// One reference on a stand-in COM object: the ledger's handle for it.
struct ComReference {};

// The reference counting and the name of every stand-in COM object. Each reference handed out is
// its own ledger entry; Release takes back the most recent one still open.
class ComObjectBase {
 public:
  explicit ComObjectBase(std::string label) : label_(std::move(label)) {}
  virtual ~ComObjectBase() = default;

  const std::string& label() const noexcept { return label_; }
  bool alive() const noexcept { return !open_.empty(); }

  ULONG addReference();
  ULONG releaseReference();
  // Notes a misuse when the object has no reference left; true when it may be used.
  bool usable(const char* method) const;

 private:
  std::string label_;
  std::vector<ComReference*> open_;
  ComReference* lastReleased_ = nullptr;
};

// A BSTR's storage: two units of byte length, the units, a zero unit.
struct BstrRecord {
  std::unique_ptr<WCHAR[]> storage;
  std::size_t length = 0;  // in units
  bool ledgered = false;   // from SysAllocString (the caller frees it); else a VARIANT's content
  bool freed = false;
  std::string label;

  BSTR bstr() const noexcept { return storage.get() + 2; }
};

struct ArrayRecord {
  std::unique_ptr<std::byte[]> header;  // the SAFEARRAY with all its bounds
  std::unique_ptr<BYTE[]> data;         // what pvData points to
  bool destroyed = false;

  SAFEARRAY* array() const noexcept { return reinterpret_cast<SAFEARRAY*>(header.get()); }
};

// The content of one VARIANT the stand-in filled. Its number (index + 1) rides in the VARIANT's
// reserved words, which the program never touches, so that VariantClear finds it again in any
// copy of the VARIANT.
struct VariantRecord {
  VARTYPE vt = VT_EMPTY;
  std::string label;
  BstrRecord* string = nullptr;  // VT_BSTR
  ArrayRecord* array = nullptr;  // VT_ARRAY
  SAFEARRAY** slot = nullptr;    // VT_BYREF | VT_ARRAY: what pparray points to
  bool cleared = false;
};

struct ComInitialisation {};

struct ComRuntime {
  std::vector<std::unique_ptr<ComObjectBase>> objects;
  std::vector<std::unique_ptr<ComReference>> references;
  std::vector<std::unique_ptr<BstrRecord>> strings;
  std::map<const WCHAR*, BstrRecord*> stringsByAddress;
  std::vector<std::unique_ptr<ArrayRecord>> arrays;
  std::map<const SAFEARRAY*, ArrayRecord*> arraysByAddress;
  std::vector<std::unique_ptr<SAFEARRAY*>> slots;
  std::vector<std::unique_ptr<VariantRecord>> variants;
  std::vector<std::unique_ptr<ComInitialisation>> initialisations;
  std::vector<ComInitialisation*> openInitialisations;
  ComInitialisation* lastUninitialised = nullptr;
  DWORD initialisedAs = 0;  // the COINIT_* of the open initialisations
  bool securityInitialised = false;
};

ComRuntime& comRuntime();

// Records a resource handed out, in the ledger and the machine's events.
void handOut(Resource kind, const void* handle, const std::string& what);
// Records a resource taken back; false (and a ledger problem) when it was not open.
bool takeBack(Resource kind, const void* handle, const std::string& what);

void logCall(std::string line);
void noteMisuse(std::string what);

// Counts a call of `function`; the code it is planned to return, if any.
std::optional<HRESULT> plannedResult(const std::string& function);
// Whether `function` is to succeed without handing out an object.
bool yieldsNothing(const std::string& function);

// Texts for the call log.
std::string plainText(const WCHAR* text);      // the units, non-ASCII ones as \uXXXX
std::string quoted(const WCHAR* text);         // "text", or null
std::string pointerText(const void* pointer);  // null, or "given"
std::string hex(std::uint32_t value);
std::string guidText(const GUID& guid);
std::string objectText(const IUnknown* object);  // the object's label, null, or "foreign object"
std::string variantText(const VARIANT* value);   // e.g. VT_UI1 3
std::u16string toU16(const WCHAR* text);
bool equalsIgnoringCase(const std::u16string& a, std::u16string_view b);

// A new BSTR. `ledgered`: handed to the caller by SysAllocString, else the content of a VARIANT.
BSTR newString(std::u16string_view text, bool ledgered, std::string label);
// The record of a BSTR the stand-in made, or null.
BstrRecord* findString(const WCHAR* bstr);
// Checks that a BSTR argument is null or a live stand-in BSTR; notes a misuse otherwise.
bool checkBstrArgument(const WCHAR* bstr, const std::string& where);

// Fills `out` (which should be empty) with `value`, handing out its content under `label`.
void handOutVariant(VARIANT& out, const WmiValue& value, const std::string& label);

// The stand-in's class registry (wbem.cpp): creates an object of class `rclsid` and hands out its
// interface `riid` into *ppv. REGDB_E_CLASSNOTREG for a class it does not know, E_NOINTERFACE for
// an interface the object does not have.
HRESULT createObject(REFCLSID rclsid, REFIID riid, void** ppv);

// The stand-in COM object behind an interface pointer, or null.
template <class Object>
Object* standinObject(IUnknown* unknown) {
  return dynamic_cast<Object*>(unknown);
}

}  // namespace standin
