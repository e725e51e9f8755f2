/*
 * Implements the COM, BSTR, SAFEARRAY and VARIANT functions against the simulated machine instead
 * of the system. Each function appends a line to the machine's WMI call log, asks
 * machine().failures for a planned result, and checks its arguments and order of use, recording
 * misuse as text. Everything handed out (thread initialisations, interface references, BSTRs,
 * VARIANTs) is reported to the ledger through handOut, and its release through takeBack. The
 * records behind strings, arrays and variants are owned by comRuntime() and are kept after
 * release, so a later use of a freed item is still recognised. A VARIANT carries a token in its
 * reserved words that leads back to its record.
 */
#include "platform/standin/com.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <sstream>

#include "platform/standin/com_runtime.h"
#include "platform/standin/machine.h"

namespace standin {

// The COM state lives inside the machine's WMI part, and every function below reaches it through
// here.
ComRuntime& comRuntime() { return *machine().wmi.runtime; }

// Each handout goes both to the ledger and to the WMI event list, where true marks an acquisition
// and false a release.
void handOut(Resource kind, const void* handle, const std::string& what) {
  machine().ledger.acquire(kind, handle, what);
  machine().wmi.events.push_back({true, kind, handle, what});
}

// The event is recorded before the ledger is asked. Callers act on the ledger's answer, for
// example to mark a string freed or a variant cleared.
bool takeBack(Resource kind, const void* handle, const std::string& what) {
  machine().wmi.events.push_back({false, kind, handle, what});
  return machine().ledger.release(kind, handle);
}

void logCall(std::string line) { machine().wmi.calls.push_back(std::move(line)); }

void noteMisuse(std::string what) { machine().wmi.misuse.push_back(std::move(what)); }

// A planned result is an int64 code narrowed to HRESULT. Callers return it at once when it is a
// failure. Otherwise most of them return it in place of their own success code, so a planned
// S_FALSE replaces S_OK.
std::optional<HRESULT> plannedResult(const std::string& function) {
  const std::optional<std::int64_t> code = machine().failures.enter(function);
  if (!code) return std::nullopt;
  return static_cast<HRESULT>(*code);
}

// CoCreateInstance checks this for functions named in emptyResults: it then succeeds with S_OK and
// leaves *ppv null.
bool yieldsNothing(const std::string& function) {
  return machine().wmi.emptyResults.count(function) != 0;
}

// --- Texts for the call log ---------------------------------------------------------------------

std::u16string toU16(const WCHAR* text) {
  std::u16string result;
  // The text is copied unit by unit up to its terminating zero, and a null text gives an empty
  // string.
  if (text == nullptr) return result;
  for (const WCHAR* p = text; *p != 0; ++p) result += *p;
  return result;
}

namespace {

std::string narrow(std::u16string_view text) {
  std::string result;
  for (const char16_t unit : text) {
    if (unit >= 0x20 && unit < 0x7F) {
      result += static_cast<char>(unit);
    } else {
      std::ostringstream escaped;
      escaped << "\\u" << std::hex << std::uppercase << static_cast<unsigned>(unit);
      result += escaped.str();
    }
  }
  return result;
}

// Only ASCII a to z are folded, by subtracting 32. Other units are compared as they are.
char16_t upper(char16_t unit) {
  return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 32) : unit;
}

}  // namespace

std::string plainText(const WCHAR* text) { return narrow(toU16(text)); }

std::string quoted(const WCHAR* text) {
  // A null text gives the bare word null, while an empty string gives two quotes, so the log tells
  // them apart.
  if (text == nullptr) return "null";
  // Appended piecewise: g++ 12 warns falsely (-Wrestrict) about "\"" + std::string&& when
  // optimising.
  std::string out(1, '"');
  out += plainText(text);
  out += '"';
  return out;
}

// The log shows only whether a pointer is null, so no address ever enters it.
std::string pointerText(const void* pointer) { return pointer == nullptr ? "null" : "given"; }

std::string hex(std::uint32_t value) {
  std::ostringstream out;
  out << "0x" << std::hex << std::uppercase << value;
  return out.str();
}

std::string guidText(const GUID& guid) {
  char text[40];
  // The braced registry form is 38 characters, so it fits in 40 with the terminator.
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

std::string objectText(const IUnknown* object) {
  if (object == nullptr) return "null";
  // Objects made here name themselves by their label, and any other IUnknown is logged as a
  // foreign object.
  const auto* standin = dynamic_cast<const ComObjectBase*>(object);
  return standin != nullptr ? standin->label() : "foreign object";
}

std::string variantText(const VARIANT* value) {
  if (value == nullptr) return "null";
  // This is used for VARIANTs not handed out here. A type that is not listed is shown by its vt
  // number in hex, so VT_ARRAY|VT_UI1 prints as VT 0x2011.
  switch (value->vt) {
    case VT_EMPTY:
      return "VT_EMPTY";
    case VT_NULL:
      return "VT_NULL";
    case VT_UI1:
      return "VT_UI1 " + std::to_string(value->bVal);
    case VT_I2:
      return "VT_I2 " + std::to_string(value->iVal);
    case VT_I4:
      return "VT_I4 " + std::to_string(value->lVal);
    case VT_BSTR:
      return "VT_BSTR " + quoted(value->bstrVal);
    default:
      return "VT " + hex(value->vt);
  }
}

bool equalsIgnoringCase(const std::u16string& a, std::u16string_view b) {
  // The sizes are compared first, so std::equal never reads past the end of b.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char16_t x, char16_t y) { return upper(x) == upper(y); });
}

// --- Objects ------------------------------------------------------------------------------------

ULONG ComObjectBase::addReference() {
  // Each AddRef gets its own ComReference. It is owned by runtime.references so its address stays
  // valid after release, and it is reported to the ledger on its own. The returned count is the
  // number of this object's open references.
  ComRuntime& runtime = comRuntime();
  runtime.references.push_back(std::make_unique<ComReference>());
  ComReference* reference = runtime.references.back().get();
  open_.push_back(reference);
  handOut(Resource::ComInterface, reference, label_);
  return static_cast<ULONG>(open_.size());
}

ULONG ComObjectBase::releaseReference() {
  logCall(label_ + "->Release()");
  // open_ is a stack, so the latest reference is released first.
  if (open_.empty()) {
    // One Release too many: the ledger reports it as a second release of the last reference.
    takeBack(Resource::ComInterface,
             lastReleased_ != nullptr ? static_cast<const void*>(lastReleased_) : this, label_);
    // When no reference was ever released, the object's own address is what the ledger is given.
    return 0;
  }
  // The released reference is kept so that a later extra Release can name it again.
  lastReleased_ = open_.back();
  open_.pop_back();
  takeBack(Resource::ComInterface, lastReleased_, label_);
  return static_cast<ULONG>(open_.size());
}

bool ComObjectBase::usable(const char* method) const {
  // Misuse of a released object is noted, but the answer is still returned, so the caller picks
  // the error code.
  if (!alive()) noteMisuse(label_ + "->" + method + " after its last Release");
  return alive();
}

// --- Strings ------------------------------------------------------------------------------------

BSTR newString(std::u16string_view text, bool ledgered, std::string label) {
  // The BSTR is built by hand. Storage holds two WCHARs for the 32-bit byte length, then the text,
  // then a terminator. For "AB" that is 5 units, and the prefix holds 4. The returned pointer is
  // the text itself, which is where SysStringLen expects it.
  ComRuntime& runtime = comRuntime();
  auto record = std::make_unique<BstrRecord>();
  record->length = text.size();
  record->storage = std::make_unique<WCHAR[]>(text.size() + 3);
  const auto bytes = static_cast<std::uint32_t>(text.size() * sizeof(WCHAR));
  std::memcpy(record->storage.get(), &bytes, sizeof bytes);
  std::copy(text.begin(), text.end(), record->bstr());
  record->bstr()[text.size()] = 0;
  record->ledgered = ledgered;
  record->label = std::move(label);
  BSTR bstr = record->bstr();
  // Strings are indexed by address, so a pointer can be told apart from one that was never made
  // here.
  runtime.stringsByAddress[bstr] = record.get();
  // Only strings the program allocates itself enter the ledger. Strings inside handed-out VARIANTs
  // are released through the VARIANT's record.
  if (ledgered) handOut(Resource::Bstr, bstr, record->label);
  // Records stay after a string is freed, so a freed BSTR is reported as freed rather than as
  // unknown.
  runtime.strings.push_back(std::move(record));
  return bstr;
}

BstrRecord* findString(const WCHAR* bstr) {
  ComRuntime& runtime = comRuntime();
  auto found = runtime.stringsByAddress.find(bstr);
  return found == runtime.stringsByAddress.end() ? nullptr : found->second;
}

bool checkBstrArgument(const WCHAR* bstr, const std::string& where) {
  // A null BSTR is accepted, like an empty string.
  if (bstr == nullptr) return true;
  const BstrRecord* record = findString(bstr);
  if (record == nullptr) {
    noteMisuse(where + ": not a BSTR");
    return false;
  }
  if (record->freed) {
    noteMisuse(where + ": a freed BSTR (" + record->label + ")");
    return false;
  }
  return true;
}

namespace {

void scribble(BstrRecord& record) {
  // Freed text is overwritten with U+FFFD so that reads after the free stand out. The length
  // prefix and the terminator stay as they were.
  std::fill(record.bstr(), record.bstr() + record.length, static_cast<WCHAR>(0xFFFD));
}

SAFEARRAYBOUND* boundsOf(SAFEARRAY* array) {
  // SAFEARRAY declares rgsabound with one element. Addressing it by byte offset reaches the
  // further bounds in the oversized header.
  return reinterpret_cast<SAFEARRAYBOUND*>(reinterpret_cast<std::byte*>(array) +
                                           offsetof(SAFEARRAY, rgsabound));
}

ArrayRecord* makeArray(const WmiArray& description) {
  ComRuntime& runtime = comRuntime();
  auto record = std::make_unique<ArrayRecord>();
  const std::size_t dimensions = description.dimensions.size();
  // The header has room for every dimension's bound after the fixed part, and for at least one
  // bound even with zero dimensions, since the struct itself declares one.
  record->header =
      std::make_unique<std::byte[]>(offsetof(SAFEARRAY, rgsabound) +
                                    std::max<std::size_t>(dimensions, 1) * sizeof(SAFEARRAYBOUND));
  SAFEARRAY* array = new (record->header.get()) SAFEARRAY{};
  array->cDims = static_cast<USHORT>(dimensions);
  array->cbElements = description.elementSize;
  // As Windows stores them: the last dimension first.
  for (std::size_t i = 0; i < dimensions; ++i) {
    // For dimensions {3 elements from 0, 4 from 1}, bounds[1] gets 3 and bounds[0] gets 4. The
    // getters find dimension n at cDims - n, so dimension 1 is index 1 again.
    boundsOf(array)[dimensions - 1 - i] = {description.dimensions[i].elements,
                                           description.dimensions[i].lowerBound};
  }
  // With no data, pvData stays null from the zero-initialised header.
  if (!description.data.empty()) {
    // Exactly as many bytes as described, so that AddressSanitizer sees any read beyond them.
    record->data.reset(new BYTE[description.data.size()]);
    std::copy(description.data.begin(), description.data.end(), record->data.get());
    array->pvData = record->data.get();
  }
  ArrayRecord* made = record.get();
  runtime.arraysByAddress[array] = made;
  runtime.arrays.push_back(std::move(record));
  return made;
}

// The stand-in array behind `array`, or null after noting the misuse.
ArrayRecord* usableArray(SAFEARRAY* array, const char* function) {
  // A null array is rejected without a misuse note.
  if (array == nullptr) return nullptr;
  ComRuntime& runtime = comRuntime();
  auto found = runtime.arraysByAddress.find(array);
  if (found == runtime.arraysByAddress.end()) {
    noteMisuse(std::string(function) + " of something that is not a SAFEARRAY");
    return nullptr;
  }
  // A destroyed array is still returned after the note, so the getters go on to answer from its
  // header, which is kept.
  if (found->second->destroyed) noteMisuse(std::string(function) + " of a destroyed SAFEARRAY");
  return found->second;
}

// A token uses 48 bits, spread over a VARIANT's three reserved WORDs.
constexpr std::uint64_t kTokenMask = 0xFFFFFFFFFFFFull;

void setToken(VARIANT& value, std::uint64_t token) {
  // The token is split low word first, so token 5 sets the words to 5, 0 and 0.
  value.wReserved1 = static_cast<WORD>(token & 0xFFFF);
  value.wReserved2 = static_cast<WORD>((token >> 16) & 0xFFFF);
  value.wReserved3 = static_cast<WORD>((token >> 32) & 0xFFFF);
}

std::uint64_t tokenOf(const VARIANT& value) {
  return (static_cast<std::uint64_t>(value.wReserved1) |
          static_cast<std::uint64_t>(value.wReserved2) << 16 |
          static_cast<std::uint64_t>(value.wReserved3) << 32) &
         kTokenMask;
}

// The record of the content the stand-in handed out in `value`, if `value` still holds it.
VariantRecord* recordOf(const VARIANT& value) {
  ComRuntime& runtime = comRuntime();
  const std::uint64_t token = tokenOf(value);
  // Token 0 marks a VARIANT that was not handed out here. Token n refers to variants[n - 1], so
  // tokens count from 1.
  if (token == 0 || token > runtime.variants.size()) return nullptr;
  VariantRecord* record = runtime.variants[token - 1].get();
  // A record counts only while the VARIANT still holds what was handed out: the same type, and the
  // same string, slot or array pointer. If the caller overwrote it, the result is null and
  // VariantClear treats the contents as the caller's own.
  if (record->vt != value.vt) return nullptr;
  if (value.vt == VT_BSTR) {
    const BSTR expected = record->string != nullptr ? record->string->bstr() : nullptr;
    if (value.bstrVal != expected) return nullptr;
  } else if ((value.vt & VT_ARRAY) != 0 && (value.vt & VT_BYREF) != 0) {
    if (value.pparray != record->slot) return nullptr;
  } else if ((value.vt & VT_ARRAY) != 0) {
    const SAFEARRAY* expected = record->array != nullptr ? record->array->array() : nullptr;
    if (value.parray != expected) return nullptr;
  }
  return record;
}

bool comInitialised() {
  // This is true when the machine starts in an apartment or when the program holds an open
  // CoInitializeEx.
  return machine().wmi.apartment != Apartment::None || !comRuntime().openInitialisations.empty();
}

}  // namespace

void handOutVariant(VARIANT& out, const WmiValue& value, const std::string& label) {
  // The misuse is noted, but `out` is still overwritten below.
  if (out.vt != VT_EMPTY) noteMisuse("a VARIANT that still held a value was filled with " + label);
  VARIANT filled{};
  filled.vt = value.vt;
  if (value.vt == VT_EMPTY) {
    out = filled;  // holds nothing, so nothing is handed out
    return;
  }
  ComRuntime& runtime = comRuntime();
  auto record = std::make_unique<VariantRecord>();
  record->vt = value.vt;
  record->label = label;
  if (value.vt == VT_BSTR) {
    // With nullString set, bstrVal stays null from the zeroed VARIANT.
    if (!value.nullString) {
      filled.bstrVal = newString(value.text, false, label);
      // The string is not ledgered here, because VariantClear frees it through this record.
      record->string = findString(filled.bstrVal);
    }
  } else if ((value.vt & VT_ARRAY) != 0) {
    SAFEARRAY* array = nullptr;
    if (value.array) {
      record->array = makeArray(*value.array);
      array = record->array->array();
    }
    if ((value.vt & VT_BYREF) != 0) {
      // For VT_BYREF the VARIANT points at a slot holding the array pointer. runtime.slots owns
      // the slot, so its address lasts for recordOf's comparison.
      runtime.slots.push_back(std::make_unique<SAFEARRAY*>(array));
      record->slot = runtime.slots.back().get();
      filled.pparray = record->slot;
    } else {
      filled.parray = array;
    }
  } else {
    // Every other type is stored as a 64-bit number in llVal, which shares storage with smaller
    // members such as lVal.
    filled.llVal = value.number;
  }
  runtime.variants.push_back(std::move(record));
  // The token is the record's index plus one.
  setToken(filled, runtime.variants.size());
  handOut(Resource::Variant, runtime.variants.back().get(), label);
  out = filled;
}

}  // namespace standin

using namespace standin;

// --- The thread's COM initialisation and the process's security --------------------------------

HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  // A planned failure is returned before any check, so nothing is handed out.
  logCall("CoInitializeEx(" + pointerText(pvReserved) + ", " + hex(dwCoInit) + ")");
  const std::optional<HRESULT> planned = plannedResult("CoInitializeEx");
  if (planned && FAILED(*planned)) return *planned;
  if (pvReserved != nullptr) return E_INVALIDARG;
  ComRuntime& runtime = comRuntime();
  const Apartment wanted = (dwCoInit & COINIT_APARTMENTTHREADED) != 0 ? Apartment::SingleThreaded
                                                                      : Apartment::Multithreaded;
  // The machine's preset apartment holds unless the program already has an initialisation open. In
  // that case the flags of its first call decide the apartment.
  Apartment current = machine().wmi.apartment;
  if (!runtime.openInitialisations.empty()) {
    current = (runtime.initialisedAs & COINIT_APARTMENTTHREADED) != 0 ? Apartment::SingleThreaded
                                                                      : Apartment::Multithreaded;
  }
  // If the thread is apartment-threaded and the call asks for multithreaded, the result is
  // RPC_E_CHANGED_MODE and nothing is handed out.
  if (current != Apartment::None && current != wanted) return RPC_E_CHANGED_MODE;
  if (runtime.openInitialisations.empty()) runtime.initialisedAs = dwCoInit;
  // Every successful call, first or repeated, is a separate ledger entry that needs its own
  // CoUninitialize.
  runtime.initialisations.push_back(std::make_unique<ComInitialisation>());
  runtime.openInitialisations.push_back(runtime.initialisations.back().get());
  handOut(Resource::ComThread, runtime.openInitialisations.back(), "CoInitializeEx");
  if (planned) return *planned;
  // S_FALSE means the thread was already in the same apartment, including one preset on the
  // machine.
  return current == Apartment::None ? S_OK : S_FALSE;
}

void CoUninitialize() {
  logCall("CoUninitialize()");
  ComRuntime& runtime = comRuntime();
  // A void function cannot report a failure: a planned one means the thread stays initialised.
  if (machine().failures.enter("CoUninitialize")) {
    // The latest open initialisation is reported to the ledger as refused, and nothing is popped.
    if (!runtime.openInitialisations.empty())
      machine().ledger.refuse(Resource::ComThread, runtime.openInitialisations.back());
    return;
  }
  if (runtime.openInitialisations.empty()) {
    // No initialisation of the program's left to close: the ledger reports a second release.
    takeBack(Resource::ComThread,
             runtime.lastUninitialised != nullptr
                 ? static_cast<const void*>(runtime.lastUninitialised)
                 : &runtime,
             "CoInitializeEx");
    return;
  }
  // Initialisations close in the reverse order of CoInitializeEx. The closed one is kept so that a
  // later extra call can name it.
  runtime.lastUninitialised = runtime.openInitialisations.back();
  runtime.openInitialisations.pop_back();
  takeBack(Resource::ComThread, runtime.lastUninitialised, "CoInitializeEx");
}

HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR pSecDesc, LONG cAuthSvc,
                             SOLE_AUTHENTICATION_SERVICE* asAuthSvc, void* pReserved1,
                             DWORD dwAuthnLevel, DWORD dwImpLevel, void* pAuthList,
                             DWORD dwCapabilities, void* pReserved3) {
  logCall("CoInitializeSecurity(" + pointerText(pSecDesc) + ", " + std::to_string(cAuthSvc) + ", " +
          pointerText(asAuthSvc) + ", " + pointerText(pReserved1) + ", " +
          std::to_string(dwAuthnLevel) + ", " + std::to_string(dwImpLevel) + ", " +
          pointerText(pAuthList) + ", " + hex(dwCapabilities) + ", " + pointerText(pReserved3) +
          ")");
  const std::optional<HRESULT> planned = plannedResult("CoInitializeSecurity");
  if (planned && FAILED(*planned)) return *planned;
  // This check comes after the planned result, so a planned failure takes precedence over the
  // misuse.
  if (!comInitialised()) {
    noteMisuse("CoInitializeSecurity before CoInitializeEx");
    return CO_E_NOTINITIALIZED;
  }
  comRuntime().securityInitialised = true;
  return planned.value_or(S_OK);
}

// --- Objects ------------------------------------------------------------------------------------

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv) {
  logCall("CoCreateInstance(" + guidText(rclsid) + ", " + objectText(pUnkOuter) + ", " +
          hex(dwClsContext) + ", " + guidText(riid) + ")");
  const std::optional<HRESULT> planned = plannedResult("CoCreateInstance");
  // A null ppv is rejected even when a failure is planned. Clearing *ppv first leaves it null on
  // every later failing return.
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (planned && FAILED(*planned)) return *planned;
  if (!comInitialised()) {
    noteMisuse("CoCreateInstance before CoInitializeEx");
    return CO_E_NOTINITIALIZED;
  }
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  // Only in-process creation is served, and any other context gets class-not-registered.
  if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  if (yieldsNothing("CoCreateInstance")) return S_OK;
  const HRESULT result = createObject(rclsid, riid, ppv);
  // A real failure from createObject takes precedence over a planned success code.
  if (FAILED(result)) return result;
  return planned.value_or(result);
}

HRESULT CoSetProxyBlanket(IUnknown* pProxy, DWORD dwAuthnSvc, DWORD dwAuthzSvc,
                          OLECHAR* pServerPrincName, DWORD dwAuthnLevel, DWORD dwImpLevel,
                          RPC_AUTH_IDENTITY_HANDLE pAuthInfo, DWORD dwCapabilities) {
  logCall("CoSetProxyBlanket(" + objectText(pProxy) + ", " + std::to_string(dwAuthnSvc) + ", " +
          std::to_string(dwAuthzSvc) + ", " + quoted(pServerPrincName) + ", " +
          std::to_string(dwAuthnLevel) + ", " + std::to_string(dwImpLevel) + ", " +
          pointerText(pAuthInfo) + ", " + hex(dwCapabilities) + ")");
  const std::optional<HRESULT> planned = plannedResult("CoSetProxyBlanket");
  if (planned && FAILED(*planned)) return *planned;
  // The planned failure is checked before the arguments, so it is returned even for a null proxy.
  if (pProxy == nullptr) return E_INVALIDARG;
  const auto* proxy = dynamic_cast<const ComObjectBase*>(pProxy);
  if (proxy == nullptr) {
    noteMisuse("CoSetProxyBlanket on a foreign object");
    return E_INVALIDARG;
  }
  if (!proxy->usable("CoSetProxyBlanket")) return E_INVALIDARG;
  return planned.value_or(S_OK);
}

// --- BSTR ---------------------------------------------------------------------------------------

BSTR SysAllocString(const OLECHAR* psz) {
  logCall("SysAllocString(" + quoted(psz) + ")");
  // Any planned result, whether a success code or not, makes the allocation fail.
  if (plannedResult("SysAllocString")) return nullptr;  // out of memory
  if (psz == nullptr) return nullptr;
  // The quoted text becomes the string's label in later log lines.
  return newString(toU16(psz), true, quoted(psz));
}

void SysFreeString(BSTR bstrString) {
  // The string is looked up first, so the log can name it by its label even when it is freed.
  BstrRecord* record = findString(bstrString);
  logCall("SysFreeString(" + (record != nullptr ? record->label : quoted(bstrString)) + ")");
  // A void function cannot report a failure: a planned one means the string stays allocated.
  if (machine().failures.enter("SysFreeString")) {
    machine().ledger.refuse(Resource::Bstr, bstrString);
    return;
  }
  if (bstrString == nullptr) return;
  // Unknown pointers and strings inside VARIANTs are passed to the ledger as given, without
  // marking any record freed.
  if (record == nullptr || !record->ledgered) {
    takeBack(Resource::Bstr, bstrString, record != nullptr ? record->label : std::string());
    return;
  }
  // Only a release the ledger accepts marks the string freed and scribbles it.
  if (takeBack(Resource::Bstr, bstrString, record->label)) {
    record->freed = true;
    scribble(*record);
  }
}

UINT SysStringLen(BSTR pbstr) {
  if (pbstr == nullptr) return 0;
  const BstrRecord* record = findString(pbstr);
  if (record == nullptr) {
    noteMisuse("SysStringLen of something that is not a BSTR");
    return 0;
  }
  if (record->freed) noteMisuse("SysStringLen of a freed BSTR (" + record->label + ")");
  std::uint32_t bytes = 0;
  // The 32-bit byte length is read two WCHARs before the text, as newString stored it, so 4 bytes
  // gives 2. A freed string keeps its prefix, because scribble leaves it.
  std::memcpy(&bytes, pbstr - 2, sizeof bytes);
  return bytes / sizeof(WCHAR);
}

// --- SAFEARRAY ----------------------------------------------------------------------------------

UINT SafeArrayGetDim(SAFEARRAY* psa) {
  // Windows reports no failure but 0, the answer for a null array.
  if (machine().failures.enter("SafeArrayGetDim")) return 0;
  // cDims is read only once the pointer is known to be an array made here.
  return usableArray(psa, "SafeArrayGetDim") != nullptr ? psa->cDims : 0;
}

UINT SafeArrayGetElemsize(SAFEARRAY* psa) {
  if (machine().failures.enter("SafeArrayGetElemsize")) return 0;
  return usableArray(psa, "SafeArrayGetElemsize") != nullptr ? psa->cbElements : 0;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  const std::optional<HRESULT> planned = plannedResult("SafeArrayGetLBound");
  if (planned && FAILED(*planned)) return *planned;
  if (usableArray(psa, "SafeArrayGetLBound") == nullptr || plLbound == nullptr) return E_INVALIDARG;
  // nDim counts from 1, and dimension n sits at index cDims - n because the bounds are stored last
  // first.
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = boundsOf(psa)[psa->cDims - nDim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  const std::optional<HRESULT> planned = plannedResult("SafeArrayGetUBound");
  if (planned && FAILED(*planned)) return *planned;
  if (usableArray(psa, "SafeArrayGetUBound") == nullptr || plUbound == nullptr) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& bound = boundsOf(psa)[psa->cDims - nDim];
  *plUbound = static_cast<LONG>(static_cast<ULONG>(bound.lLbound) + bound.cElements - 1u);
  return S_OK;
}

// --- VARIANT ------------------------------------------------------------------------------------

void VariantInit(VARIANTARG* pvarg) {
  pvarg->vt = VT_EMPTY;
  // Token 0 keeps stale reserved words from being taken for a record by a later VariantClear.
  setToken(*pvarg, 0);
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  const std::optional<HRESULT> planned = plannedResult("VariantClear");
  if (planned && FAILED(*planned)) {
    // The VARIANT is left as it was, holding what it held.
    if (pvarg != nullptr) {
      // Only a record that is not yet cleared is reported as refused.
      if (VariantRecord* record = recordOf(*pvarg); record != nullptr && !record->cleared)
        machine().ledger.refuse(Resource::Variant, record);
    }
    return *planned;
  }
  if (pvarg == nullptr) {
    logCall("VariantClear(null)");
    return E_INVALIDARG;
  }
  // An empty VARIANT has nothing to release, but its token is reset anyway.
  if (pvarg->vt == VT_EMPTY) {
    setToken(*pvarg, 0);
    return S_OK;
  }
  if (VariantRecord* record = recordOf(*pvarg); record != nullptr) {
    logCall("VariantClear(" + record->label + ")");
    // A record is cleared only once. Clearing a bitwise copy again reaches the ledger but frees
    // nothing more.
    if (takeBack(Resource::Variant, record, record->label) && !record->cleared) {
      record->cleared = true;
      if (record->string != nullptr) {
        record->string->freed = true;
        scribble(*record->string);
      }
      // The array's data is freed, and pvData then points at freed memory, which AddressSanitizer
      // reports if it is read.
      if (record->array != nullptr) {
        record->array->destroyed = true;
        record->array->data.reset();
      }
    }
  } else {
    logCall("VariantClear(" + variantText(pvarg) + ")");
    // A VARIANT the caller filled itself owns what it holds.
    if (pvarg->vt == VT_BSTR) {
      SysFreeString(pvarg->bstrVal);
    } else if (pvarg->vt == VT_UNKNOWN && pvarg->punkVal != nullptr) {
      // A caller-filled VT_UNKNOWN is released through its own Release.
      pvarg->punkVal->Release();
    } else if ((pvarg->vt & VT_ARRAY) != 0 && (pvarg->vt & VT_BYREF) == 0 &&
               pvarg->parray != nullptr) {
      // The array is given to the ledger by address, under a label saying it was not handed out
      // here.
      takeBack(Resource::Variant, pvarg->parray, "a SAFEARRAY the stand-in did not hand out");
    }
  }
  // Every path that gets here leaves the VARIANT empty with token 0.
  pvarg->vt = VT_EMPTY;
  setToken(*pvarg, 0);
  return S_OK;
}
