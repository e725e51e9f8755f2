#include "tests/wmi_provider/wmi_objects.h"

#include <oleauto.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/wmi_provider/ledger.h"

namespace wmiprov {

const CLSID kWbemLocatorClass = {
    0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

namespace {

// The namespace, class, method and query this provider accepts. kMethod is compared exactly with
// != and the others through sameName.
constexpr char kNamespace[] = "ROOT\\WMI";
constexpr char kClass[] = "WmiMonitorDescriptorMethods";
constexpr char kMethod[] = "WmiGetMonitorRawEEdidV1Block";
constexpr char kQuery[] = "SELECT * FROM WmiMonitorDescriptorMethods";
// EDID block n spans bytes n*128 up to (n+1)*128 of Instance::edid.
constexpr int kBlockSize = 128;

// Holds the scenario that shapes every answer here and receives each breach, note, event and
// planned-failure lookup.
Ledger& ledger() { return Ledger::get(); }

// Formats a GUID for log lines. StringFromGUID2 writes 38 characters plus a terminator, which fits
// in the 40-character buffer.
std::string guidText(REFGUID guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return narrow(text);
}

// Formats flags for log lines, e.g. 16 gives "0x10". Sixteen chars hold "0x" plus eight hex digits
// and the terminator.
std::string hex(unsigned long value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%lx", value);
  return text;
}

// The instance the enumerator handed out last: planned failures of Put name it with instance=.
int currentInstance = 0;

// Maps a 1-based instance number onto the scenario list. Zero, negative numbers and numbers past
// the end give nullptr, so objects made with instance 0 report empty strings and an empty EDID.
const Instance* instanceAt(int index) {
  const auto& instances = ledger().scenario().instances;
  if (index < 1 || static_cast<std::size_t>(index) > instances.size()) return nullptr;
  return &instances[static_cast<std::size_t>(index) - 1];
}

// The object path WMI gives an instance: its key with backslashes and quotes escaped.
std::string pathOf(const Instance& instance) {
  // Example: the name a\b"c becomes the key a\\b\"c inside InstanceName="...". ExecMethod finds
  // its instance by rebuilding this string, so the client's path must match it through sameName.
  std::string key;
  for (char c : instance.name) {
    if (c == '\\' || c == '"') key += '\\';
    key += c;
  }
  return std::string("\\\\.\\ROOT\\WMI:") + kClass + ".InstanceName=\"" + key + "\"";
}

// Rounds up so a partial last block still counts: 256 bytes give 2 blocks, 257 give 3, and an
// empty EDID gives 0.
int blockCount(const Instance& instance) {
  return static_cast<int>((instance.edid.size() + kBlockSize - 1) / kBlockSize);
}

HRESULT unexpected(const Tracked& self, const char* method, HRESULT answer = WBEM_E_NOT_SUPPORTED) {
  ledger().breach(std::string("unexpected call ") + method + " on " + self.id());
  return answer;
}

// A fresh BSTR in `value`, owned by the caller from now on.
void giveString(VARIANT* value, const std::string& text) {
  // The type tag is written next to the string pointer; each string handed out is logged as an
  // event.
  V_VT(value) = VT_BSTR;
  V_BSTR(value) = SysAllocString(widen(text).c_str());
  ledger().event("give bstr");
}

// A fresh one-dimensional SAFEARRAY of `type` in `value`, owned by the caller from now on.
void giveArray(VARIANT* value, VARTYPE type, LONG lowerBound, const Bytes& bytes) {
  // The array holds bytes.size() elements numbered from lowerBound, so with lowerBound 1 a
  // 128-byte block has indices 1 to 128.
  SAFEARRAY* array = SafeArrayCreateVector(type, lowerBound, static_cast<ULONG>(bytes.size()));
  // An empty vector is not filled. If creation failed, value still gets the array type, with a
  // null array.
  if (array != nullptr && !bytes.empty()) {
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(array, &data))) {
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        // With VT_I4 each byte is widened to a 4-byte element. Bytes are unsigned, so 0xFF becomes
        // 255, not -1.
        if (type == VT_I4) {
          static_cast<LONG*>(data)[i] = bytes[i];
        } else {
          static_cast<BYTE*>(data)[i] = bytes[i];
        }
      }
      // Access is released before the array is handed out, because SafeArrayDestroy refuses a
      // locked array.
      SafeArrayUnaccessData(array);
    }
  }
  V_VT(value) = static_cast<VARTYPE>(VT_ARRAY | type);
  V_ARRAY(value) = array;
  char text[32];
  // The array is logged by address so handed-out arrays can be told apart. On 64-bit Windows only
  // the low 32 bits survive the cast to unsigned long.
  std::snprintf(text, sizeof text, "give array %08lx",
                static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(array)));
  ledger().event(text);
}

// ---------------------------------------------------------------------------------------------
// Class, method signatures, parameter objects and instances: one object type in six roles.

enum class Role { Class, InSignature, OutSignature, InParameters, Instance, OutParameters };

// Gives the label passed to Tracked, which shows up in id() in breach messages. The final return
// is reached only for a value outside the enum.
const char* kindOf(Role role) {
  switch (role) {
    case Role::Class:
      return "class";
    case Role::InSignature:
      return "in-signature";
    case Role::OutSignature:
      return "out-signature";
    case Role::InParameters:
      return "in-parameters";
    case Role::Instance:
      return "instance";
    case Role::OutParameters:
      return "out-parameters";
  }
  return "object";
}

// Declared ahead so parameterObjects can hold pointers to it before the class is complete.
class WbemObject;
// Every parameter object made, so that ExecMethod knows its own from a foreign one.
std::vector<WbemObject*> parameterObjects;

// One IWbemClassObject plays all six roles. role_ decides which properties knows() accepts and
// whether GetMethod (class only), SpawnInstance (in-signature only) and Put (in-parameters only)
// work. The chain runs: class, then the signatures from GetMethod, then in-parameters from
// SpawnInstance, with instances made by the enumerator and out-parameters made by ExecMethod.
class WbemObject final : public IWbemClassObject, public Tracked {
 public:
  // In-parameters register themselves when created so ExecMethod can recognise them later.
  // instance_ and block_ keep their defaults for every role the constructor is given them for
  // except instances and out-parameters.
  WbemObject(Role role, int instance = 0, int block = -1)
      : Tracked(kindOf(role)), role_(role), instance_(instance), block_(block) {
    if (role == Role::InParameters) parameterObjects.push_back(this);
  }

  // Returns -1 until a Put of BlockId succeeds; ExecMethod refuses the call while it is negative.
  int blockId() const { return blockId_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // Each entry point starts with usable(name). When it refuses, the method returns a failure
    // code without touching its arguments.
    if (!usable("QueryInterface")) return E_UNEXPECTED;
    if (out == nullptr) return E_POINTER;
    // Only IUnknown and IWbemClassObject are answered. Other requests are noted rather than
    // counted as breaches, and get E_NOINTERFACE with *out cleared.
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IWbemClassObject)) {
      *out = static_cast<IWbemClassObject*>(this);
      addRef();
      return S_OK;
    }
    ledger().note("QueryInterface " + guidText(iid) + " on " + id());
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

  HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type,
                                LONG* flavor) override {
    if (!usable("Get")) return WBEM_E_FAILED;
    const std::string property = narrow(name);
    // Non-zero flags are a breach, but the call goes on. An unknown property stops it with
    // WBEM_E_NOT_FOUND before any planned failure is looked up.
    if (flags != 0) ledger().breach("Get(\"" + property + "\") with flags " + hex(flags));
    if (!knows(property)) {
      ledger().breach("Get of unknown property \"" + property + "\" on " + id());
      return WBEM_E_NOT_FOUND;
    }
    // The step is "Get." plus the property, e.g. Get.BlockContent, keyed by this object's instance
    // and block, so a scenario can fail one block's content read. A planned status returns before
    // type, flavor or value is written.
    if (auto planned = ledger().enter("Get." + property, instance_, block_)) return *planned;
    if (flavor != nullptr) *flavor = WBEM_FLAVOR_ORIGIN_LOCAL;
    // The CIM type is reported even when value is null, so a caller may ask for the type alone.
    if (type != nullptr)
      *type = property == "BlockContent"                         ? (CIM_UINT8 | CIM_FLAG_ARRAY)
              : property == "BlockType" || property == "BlockId" ? CIM_UINT8
                                                                 : CIM_STRING;
    // A null value is accepted: only type and flavor were wanted.
    if (value == nullptr) return WBEM_S_NO_ERROR;
    const Instance* instance = instanceAt(instance_);
    if (property == "__Path") {
      giveString(value, instance != nullptr ? pathOf(*instance) : std::string());
    } else if (property == "InstanceName") {
      giveString(value, instance != nullptr ? instance->name : std::string());
    } else if (property == "__CLASS") {
      giveString(value, kClass);
    } else if (property == "BlockType") {
      // 1 for the base block, 255 for the ones after it.
      V_VT(value) = VT_UI1;
      // Only out-parameters pass knows() for BlockType, and ExecMethod gives them a block of 0 or
      // more, so the -1 default never reaches here.
      V_UI1(value) = block_ == 0 ? 1 : 255;
    } else if (property == "BlockId") {
      // A BlockId read back before any successful Put comes out as VT_NULL, not a number.
      if (blockId_ < 0) {
        V_VT(value) = VT_NULL;
      } else {
        V_VT(value) = VT_UI1;
        V_UI1(value) = static_cast<BYTE>(blockId_);
      }
    } else {
      // Only BlockContent reaches here, because knows() has already ruled out every other name for
      // this role.
      blockContent(value, instance);
    }
    return WBEM_S_NO_ERROR;
  }

  HRESULT STDMETHODCALLTYPE Put(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE type) override {
    if (!usable("Put")) return WBEM_E_FAILED;
    const std::string property = narrow(name);
    // Only the in-parameters object takes a Put, and only of BlockId. Anything else is a breach
    // answered with WBEM_E_NOT_FOUND.
    if (role_ != Role::InParameters || property != "BlockId") {
      ledger().breach("Put of \"" + property + "\" on " + id());
      return WBEM_E_NOT_FOUND;
    }
    if (flags != 0) ledger().breach("Put(\"BlockId\") with flags " + hex(flags));
    // A CIM type of 0 or CIM_UINT8 passes silently. Any other type is a breach, but the value is
    // still used.
    if (type != 0 && type != CIM_UINT8) {
      ledger().breach("Put(\"BlockId\") with CIM type " + std::to_string(type));
    }
    if (value == nullptr) {
      ledger().breach("Put(\"BlockId\") with no value");
      return WBEM_E_INVALID_PARAMETER;
    }
    long long number = 0;
    // Integer VARIANT types are widened to 64 bits before the range check. A VT_I2 of -1 stays -1
    // and a VT_UI4 of 300 stays 300, so both fail below instead of wrapping to a byte.
    switch (V_VT(value)) {
      case VT_UI1:
        number = V_UI1(value);
        break;
      case VT_I1:
        number = V_I1(value);
        break;
      case VT_I2:
        number = V_I2(value);
        break;
      case VT_UI2:
        number = V_UI2(value);
        break;
      case VT_I4:
        number = V_I4(value);
        break;
      case VT_UI4:
        number = V_UI4(value);
        break;
      default:
        ledger().breach("BlockId of type " + std::to_string(V_VT(value)) + ", not a number");
        return WBEM_E_TYPE_MISMATCH;
    }
    // A numeric type other than VT_UI1 is a breach, but an in-range value of it is still stored,
    // so the run carries on.
    if (V_VT(value) != VT_UI1) {
      ledger().breach("BlockId of type " + std::to_string(V_VT(value)) + ", not VT_UI1");
    }
    if (number < 0 || number > 255) {
      ledger().breach("BlockId " + std::to_string(number) + " outside 0 to 255");
      return WBEM_E_VALUE_OUT_OF_RANGE;
    }
    // The planned failure is keyed by the instance the enumerator handed out last and by the block
    // number, because instance_ is 0 on in-parameters. On a planned status, blockId_ keeps its
    // previous value.
    if (auto planned = ledger().enter("Put.BlockId", currentInstance, static_cast<int>(number))) {
      return *planned;
    }
    blockId_ = static_cast<int>(number);
    return WBEM_S_NO_ERROR;
  }

  HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR name, LONG flags, IWbemClassObject** in,
                                      IWbemClassObject** out) override {
    if (!usable("GetMethod")) return WBEM_E_FAILED;
    // Only the class object from GetObject serves GetMethod. On any other role the call is
    // unexpected.
    if (role_ != Role::Class) return unexpected(*this, "GetMethod");
    const std::string method = narrow(name);
    if (method != kMethod) {
      ledger().breach("GetMethod of unknown method \"" + method + "\"");
      return WBEM_E_NOT_FOUND;
    }
    if (flags != 0) ledger().breach("GetMethod with flags " + hex(flags));
    // The failure plan is consulted only after the name and flags are checked, so a wrong method
    // name is still a breach.
    if (auto planned = ledger().enter("GetMethod")) return *planned;
    // Either out pointer may be null. Each one given receives a new object; the in-signature is
    // the one that later spawns in-parameters.
    if (in != nullptr) *in = new WbemObject(Role::InSignature);
    if (out != nullptr) *out = new WbemObject(Role::OutSignature);
    return WBEM_S_NO_ERROR;
  }

  HRESULT STDMETHODCALLTYPE SpawnInstance(LONG flags, IWbemClassObject** out) override {
    if (!usable("SpawnInstance")) return WBEM_E_FAILED;
    // Only the in-signature spawns. Each call gives a new in-parameters object with its own
    // blockId_, so several can be in use at once.
    if (role_ != Role::InSignature) return unexpected(*this, "SpawnInstance");
    if (flags != 0) ledger().breach("SpawnInstance with flags " + hex(flags));
    if (out == nullptr) {
      ledger().breach("SpawnInstance with no out pointer");
      return WBEM_E_INVALID_PARAMETER;
    }
    if (auto planned = ledger().enter("SpawnInstance")) return *planned;
    *out = new WbemObject(Role::InParameters);
    return WBEM_S_NO_ERROR;
  }

  // None of the IWbemClassObject methods from here down is modelled; each is reported as an
  // unexpected call.
  HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet**) override {
    return unexpected(*this, "GetQualifierSet");
  }
  HRESULT STDMETHODCALLTYPE Delete(LPCWSTR) override { return unexpected(*this, "Delete"); }
  HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**) override {
    return unexpected(*this, "GetNames");
  }
  HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG) override {
    return unexpected(*this, "BeginEnumeration");
  }
  HRESULT STDMETHODCALLTYPE Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*) override {
    return unexpected(*this, "IWbemClassObject::Next");
  }
  HRESULT STDMETHODCALLTYPE EndEnumeration() override {
    return unexpected(*this, "EndEnumeration");
  }
  HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet**) override {
    return unexpected(*this, "GetPropertyQualifierSet");
  }
  HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject**) override {
    return unexpected(*this, "Clone");
  }
  HRESULT STDMETHODCALLTYPE GetObjectText(LONG, BSTR*) override {
    return unexpected(*this, "GetObjectText");
  }
  HRESULT STDMETHODCALLTYPE SpawnDerivedClass(LONG, IWbemClassObject**) override {
    return unexpected(*this, "SpawnDerivedClass");
  }
  HRESULT STDMETHODCALLTYPE CompareTo(LONG, IWbemClassObject*) override {
    return unexpected(*this, "CompareTo");
  }
  HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR, BSTR*) override {
    return unexpected(*this, "GetPropertyOrigin");
  }
  HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR) override {
    return unexpected(*this, "InheritsFrom");
  }
  HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR, LONG, IWbemClassObject*,
                                      IWbemClassObject*) override {
    return unexpected(*this, "PutMethod");
  }
  HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR) override {
    return unexpected(*this, "DeleteMethod");
  }
  HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG) override {
    return unexpected(*this, "BeginMethodEnumeration");
  }
  HRESULT STDMETHODCALLTYPE NextMethod(LONG, BSTR*, IWbemClassObject**,
                                       IWbemClassObject**) override {
    return unexpected(*this, "NextMethod");
  }
  HRESULT STDMETHODCALLTYPE EndMethodEnumeration() override {
    return unexpected(*this, "EndMethodEnumeration");
  }
  HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**) override {
    return unexpected(*this, "GetMethodQualifierSet");
  }
  HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR, BSTR*) override {
    return unexpected(*this, "GetMethodOrigin");
  }

 private:
  // Instances expose their path, name and class. Out-parameters expose the block's content and
  // type, but not BlockId. In-parameters expose BlockId only. The class and both signatures answer
  // only __CLASS.
  bool knows(const std::string& property) const {
    switch (role_) {
      case Role::Instance:
        return property == "__Path" || property == "InstanceName" || property == "__CLASS";
      case Role::OutParameters:
        return property == "BlockContent" || property == "BlockType";
      case Role::InParameters:
        return property == "BlockId";
      default:
        return property == "__CLASS";
    }
  }

  // The block's bytes as the scenario shapes them for this instance and block.
  void blockContent(VARIANT* value, const Instance* instance) const {
    // The whole EDID is copied so the Long case can read past this block. A null instance gives an
    // empty EDID and so an empty block.
    Bytes edid = instance != nullptr ? instance->edid : Bytes();
    // For block_ 1 of a 200-byte EDID, start is 128 and end is 200, giving 72 bytes. When start
    // lies past the EDID, min(start, end) makes the range empty instead of invalid.
    const std::size_t start = static_cast<std::size_t>(block_) * kBlockSize;
    const std::size_t end = std::min(edid.size(), start + kBlockSize);
    Bytes block(edid.begin() + static_cast<std::ptrdiff_t>(std::min(start, end)),
                edid.begin() + static_cast<std::ptrdiff_t>(end));
    ContentKind kind = ContentKind::Block;
    int size = 0;
    // Every rule is scanned and the last match wins, so a later, narrower rule overrides an
    // earlier catch-all. With no match the block goes out as it is.
    for (const Content& rule : ledger().scenario().contents) {
      if ((rule.instance == 0 || rule.instance == instance_) &&
          (rule.block < 0 || rule.block == block_)) {
        kind = rule.kind;
        size = rule.size;
      }
    }
    switch (kind) {
      case ContentKind::Block:
        return giveArray(value, VT_UI1, 0, block);
      case ContentKind::Short:
        // Short never grows the block: a size of 200 on a 128-byte block still gives 128 bytes.
        block.resize(std::min<std::size_t>(block.size(), static_cast<std::size_t>(size)));
        return giveArray(value, VT_UI1, 0, block);
      case ContentKind::Long: {
        // Long reads size bytes of the whole EDID from the block's start. With size 256, block 0
        // of a 2-block EDID carries both blocks, and bytes past the EDID's end stay zero.
        Bytes longer(static_cast<std::size_t>(size), 0);
        for (std::size_t i = 0; i < longer.size() && start + i < edid.size(); ++i) {
          longer[i] = edid[start + i];
        }
        return giveArray(value, VT_UI1, 0, longer);
      }
      case ContentKind::Empty:
        return giveArray(value, VT_UI1, 0, Bytes());
      case ContentKind::LowerBound1:
        return giveArray(value, VT_UI1, 1, block);
      case ContentKind::Int32:
        return giveArray(value, VT_I4, 0, block);
      case ContentKind::Null:
        // VT_NULL carries no data, so nothing is allocated or logged.
        V_VT(value) = VT_NULL;
        return;
      case ContentKind::String:
        return giveString(value, "not an array of bytes");
    }
  }

  // role_ fixes which calls work. instance_ is the 1-based scenario instance or 0. block_ is the
  // EDID block for out-parameters and -1 elsewhere.
  Role role_;
  int instance_;
  int block_;
  int blockId_ = -1;
};

// ---------------------------------------------------------------------------------------------

class Enumerator final : public IEnumWbemClassObject, public Tracked {
 public:
  // Each ExecQuery makes a fresh enumerator, so every query starts again at instance 1.
  Enumerator() : Tracked("enumerator") {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!usable("QueryInterface")) return E_UNEXPECTED;
    if (out == nullptr) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IEnumWbemClassObject)) {
      *out = static_cast<IEnumWbemClassObject*>(this);
      addRef();
      return S_OK;
    }
    ledger().note("QueryInterface " + guidText(iid) + " on " + id());
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

  HRESULT STDMETHODCALLTYPE Next(LONG timeout, ULONG count, IWbemClassObject** objects,
                                 ULONG* returned) override {
    if (!usable("Next")) return WBEM_E_FAILED;
    // Both the object array and the count pointer are required. *returned is zeroed before any
    // other check, so a planned failure reports zero objects.
    if (objects == nullptr || returned == nullptr) {
      ledger().breach("Next with no object array or no count");
      return WBEM_E_INVALID_PARAMETER;
    }
    *returned = 0;
    // WBEM_INFINITE and non-negative timeouts are accepted. Any other negative value is a breach,
    // but the call continues.
    if (timeout != static_cast<LONG>(WBEM_INFINITE) && timeout < 0) {
      ledger().breach("Next with timeout " + std::to_string(timeout));
    }
    const int total = static_cast<int>(ledger().scenario().instances.size());
    // Keyed by the 1-based number of the next instance to hand out, so instance=2 fails the fetch
    // that would yield the second one. Once all have been handed out, the key is total+1.
    if (auto planned = ledger().enter("Next", next_ + 1)) return *planned;
    // With 3 instances, Next with count 2 gives 1 and 2 with WBEM_S_NO_ERROR. A second call gives
    // 3 with WBEM_S_FALSE, and later calls give nothing with WBEM_S_FALSE.
    while (*returned < count && next_ < total) {
      ++next_;
      // With count above 1, currentInstance ends at the last object of the batch.
      currentInstance = next_;
      objects[(*returned)++] = new WbemObject(Role::Instance, next_);
    }
    return *returned == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
  }

  // Reset, Skip, Clone and NextAsync are not modelled, so a client may only move forward with
  // Next.
  HRESULT STDMETHODCALLTYPE Reset() override { return unexpected(*this, "Reset"); }
  HRESULT STDMETHODCALLTYPE NextAsync(ULONG, IWbemObjectSink*) override {
    return unexpected(*this, "NextAsync");
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject**) override {
    return unexpected(*this, "IEnumWbemClassObject::Clone");
  }
  HRESULT STDMETHODCALLTYPE Skip(LONG, ULONG) override { return unexpected(*this, "Skip"); }

 private:
  int next_ = 0;  // the instances handed out so far
};

// ---------------------------------------------------------------------------------------------

class Services final : public IWbemServices, public IClientSecurity, public Tracked {
 public:
  Services() : Tracked("services") {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!usable("QueryInterface")) return E_UNEXPECTED;
    if (out == nullptr) return E_POINTER;
    // Each interface pointer is a different base-class subobject, so the two casts give different
    // addresses. SetBlanket accepts either one as the proxy.
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IWbemServices)) {
      *out = static_cast<IWbemServices*>(this);
    } else if (iid == __uuidof(IClientSecurity)) {
      *out = static_cast<IClientSecurity*>(this);
    } else {
      ledger().note("QueryInterface " + guidText(iid) + " on " + id());
      *out = nullptr;
      return E_NOINTERFACE;
    }
    addRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

  // IClientSecurity: what CoSetProxyBlanket hands on.
  HRESULT STDMETHODCALLTYPE SetBlanket(IUnknown* proxy, DWORD authentication, DWORD authorisation,
                                       OLECHAR* principal, DWORD level, DWORD impersonation,
                                       void* identity, DWORD capabilities) override {
    if (!usable("SetBlanket")) return E_UNEXPECTED;
    // A proxy other than this object through either interface is a breach, but the blanket is
    // still logged and applied.
    if (proxy != static_cast<IWbemServices*>(this) &&
        proxy != static_cast<IClientSecurity*>(this)) {
      ledger().breach("SetBlanket for a proxy that is not " + id());
    }
    // Numeric blanket values are logged as they are; the principal and identity are logged only as
    // set or null.
    char text[160];
    std::snprintf(text, sizeof text,
                  "SetBlanket authn=%lu authz=%lu principal=%s level=%lu imp=%lu identity=%s "
                  "capabilities=0x%lx",
                  authentication, authorisation, principal != nullptr ? "set" : "null", level,
                  impersonation, identity != nullptr ? "set" : "null", capabilities);
    ledger().note(text);
    if (auto planned = ledger().enter("SetBlanket")) return *planned;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryBlanket(IUnknown*, DWORD*, DWORD*, OLECHAR**, DWORD*, DWORD*,
                                         void**, DWORD*) override {
    // Neither method is modelled; both answer E_NOTIMPL instead of the default WBEM code.
    return unexpected(*this, "QueryBlanket", E_NOTIMPL);
  }
  HRESULT STDMETHODCALLTYPE CopyProxy(IUnknown*, IUnknown**) override {
    return unexpected(*this, "CopyProxy", E_NOTIMPL);
  }

  HRESULT STDMETHODCALLTYPE GetObject(const BSTR path, LONG flags, IWbemContext*,
                                      IWbemClassObject** object,
                                      IWbemCallResult** result) override {
    if (!usable("GetObject")) return WBEM_E_FAILED;
    const std::string name = narrow(path);
    // Only the class itself can be fetched. An instance path or any other name is a breach.
    if (!sameName(name, kClass)) {
      ledger().breach("GetObject of unknown object \"" + name + "\"");
      return WBEM_E_NOT_FOUND;
    }
    // Flags here are only noted, unlike flags on IWbemClassObject calls, which are breaches.
    if (flags != 0) ledger().note("GetObject flags " + hex(flags));
    if (object == nullptr) {
      ledger().breach("GetObject with no out pointer");
      return WBEM_E_INVALID_PARAMETER;
    }
    // The call-result pointer is cleared before the failure plan is consulted, so a planned
    // failure still leaves it null.
    if (result != nullptr) *result = nullptr;
    if (auto planned = ledger().enter("GetObject")) return *planned;
    *object = new WbemObject(Role::Class);
    return WBEM_S_NO_ERROR;
  }

  HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR language, const BSTR query, LONG flags,
                                      IWbemContext*, IEnumWbemClassObject** out) override {
    if (!usable("ExecQuery")) return WBEM_E_FAILED;
    const std::string languageName = narrow(language);
    const std::string text = narrow(query);
    // Language and query text are both matched through sameName. The flags are noted whatever
    // their value.
    if (!sameName(languageName, "WQL")) {
      ledger().breach("ExecQuery in unknown language \"" + languageName + "\"");
      return WBEM_E_INVALID_QUERY_TYPE;
    }
    if (!sameName(text, kQuery)) {
      ledger().breach("ExecQuery of unknown query \"" + text + "\"");
      return WBEM_E_INVALID_QUERY;
    }
    ledger().note("ExecQuery flags " + hex(flags));
    if (out == nullptr) {
      ledger().breach("ExecQuery with no out pointer");
      return WBEM_E_INVALID_PARAMETER;
    }
    // A successful call gives a new Enumerator starting over at instance 1.
    if (auto planned = ledger().enter("ExecQuery")) return *planned;
    *out = new Enumerator();
    return WBEM_S_NO_ERROR;
  }

  HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR path, const BSTR method, LONG flags,
                                       IWbemContext*, IWbemClassObject* in, IWbemClassObject** out,
                                       IWbemCallResult** result) override {
    if (!usable("ExecMethod")) return WBEM_E_FAILED;
    const std::string pathText = narrow(path);
    const std::string methodName = narrow(method);
    // The path is resolved by rebuilding each instance's path with pathOf. The first match gives
    // the 1-based index, and 0 means no match.
    int index = 0;
    const auto& instances = ledger().scenario().instances;
    for (std::size_t i = 0; i < instances.size() && index == 0; ++i) {
      if (sameName(pathOf(instances[i]), pathText)) index = static_cast<int>(i) + 1;
    }
    if (index == 0) {
      ledger().breach("ExecMethod on unknown object path \"" + pathText + "\"");
      return WBEM_E_INVALID_OBJECT_PATH;
    }
    if (methodName != kMethod) {
      ledger().breach("ExecMethod of unknown method \"" + methodName + "\"");
      return WBEM_E_INVALID_METHOD;
    }
    if (flags != 0) ledger().note("ExecMethod flags " + hex(flags));
    // in must be an in-parameters object made by this provider. A pointer not found in
    // parameterObjects, such as one the client built itself, is a breach.
    auto own = std::find_if(parameterObjects.begin(), parameterObjects.end(),
                            [&](WbemObject* o) { return static_cast<IWbemClassObject*>(o) == in; });
    if (own == parameterObjects.end()) {
      ledger().breach("ExecMethod without this provider's in-parameter object");
      return WBEM_E_INVALID_METHOD_PARAMETERS;
    }
    // Even a recognised object must pass usable. Otherwise the call fails as invalid method
    // parameters.
    if (!(*own)->usable("ExecMethod with in-parameters")) return WBEM_E_INVALID_METHOD_PARAMETERS;
    const int block = (*own)->blockId();
    // BlockId must have been put on these in-parameters, because its value selects the block
    // returned.
    if (block < 0) {
      ledger().breach("ExecMethod before BlockId was put");
      return WBEM_E_INVALID_METHOD_PARAMETERS;
    }
    if (out == nullptr) {
      ledger().breach("ExecMethod with no out-parameter pointer");
      return WBEM_E_INVALID_PARAMETER;
    }
    // Out pointers are cleared before the failure plan is consulted, so from here every failing
    // return leaves *out null.
    if (result != nullptr) *result = nullptr;
    *out = nullptr;
    // Keyed by instance index and block number, so a scenario can fail one block of one monitor.
    // The block range check comes after, so a planned status overrides it.
    if (auto planned = ledger().enter("ExecMethod", index, block)) return *planned;
    // As on Windows: a block the monitor does not have fails the call.
    if (block >= blockCount(*instanceAt(index))) return WBEM_E_INVALID_PARAMETER;
    *out = new WbemObject(Role::OutParameters, index, block);
    return WBEM_S_NO_ERROR;
  }

  HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices**,
                                          IWbemCallResult**) override {
    return unexpected(*this, "OpenNamespace");
  }
  HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink*) override {
    return unexpected(*this, "CancelAsyncCall");
  }
  HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG, IWbemObjectSink**) override {
    return unexpected(*this, "QueryObjectSink");
  }
  HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR, LONG, IWbemContext*,
                                           IWbemObjectSink*) override {
    return unexpected(*this, "GetObjectAsync");
  }
  HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject*, LONG, IWbemContext*,
                                     IWbemCallResult**) override {
    return unexpected(*this, "PutClass");
  }
  HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject*, LONG, IWbemContext*,
                                          IWbemObjectSink*) override {
    return unexpected(*this, "PutClassAsync");
  }
  HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR, LONG, IWbemContext*,
                                        IWbemCallResult**) override {
    return unexpected(*this, "DeleteClass");
  }
  HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR, LONG, IWbemContext*,
                                             IWbemObjectSink*) override {
    return unexpected(*this, "DeleteClassAsync");
  }
  HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR, LONG, IWbemContext*,
                                            IEnumWbemClassObject**) override {
    return unexpected(*this, "CreateClassEnum");
  }
  HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR, LONG, IWbemContext*,
                                                 IWbemObjectSink*) override {
    return unexpected(*this, "CreateClassEnumAsync");
  }
  HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject*, LONG, IWbemContext*,
                                        IWbemCallResult**) override {
    return unexpected(*this, "PutInstance");
  }
  HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*,
                                             IWbemObjectSink*) override {
    return unexpected(*this, "PutInstanceAsync");
  }
  HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR, LONG, IWbemContext*,
                                           IWbemCallResult**) override {
    return unexpected(*this, "DeleteInstance");
  }
  HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR, LONG, IWbemContext*,
                                                IWbemObjectSink*) override {
    return unexpected(*this, "DeleteInstanceAsync");
  }
  HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR, LONG, IWbemContext*,
                                               IEnumWbemClassObject**) override {
    return unexpected(*this, "CreateInstanceEnum");
  }
  HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR, LONG, IWbemContext*,
                                                    IWbemObjectSink*) override {
    return unexpected(*this, "CreateInstanceEnumAsync");
  }
  HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                           IWbemObjectSink*) override {
    return unexpected(*this, "ExecQueryAsync");
  }
  HRESULT STDMETHODCALLTYPE ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                                  IEnumWbemClassObject**) override {
    return unexpected(*this, "ExecNotificationQuery");
  }
  HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                                       IWbemObjectSink*) override {
    return unexpected(*this, "ExecNotificationQueryAsync");
  }
  HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                            IWbemClassObject*, IWbemObjectSink*) override {
    return unexpected(*this, "ExecMethodAsync");
  }
};

// ---------------------------------------------------------------------------------------------

class Locator final : public IWbemLocator, public Tracked {
 public:
  Locator() : Tracked("locator") {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!usable("QueryInterface")) return E_UNEXPECTED;
    if (out == nullptr) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IWbemLocator)) {
      *out = static_cast<IWbemLocator*>(this);
      addRef();
      return S_OK;
    }
    ledger().note("QueryInterface " + guidText(iid) + " on " + id());
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

  // Each successful connect returns a new Services object.
  HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR resource, const BSTR user, const BSTR password,
                                          const BSTR locale, LONG flags, const BSTR authority,
                                          IWbemContext* context, IWbemServices** out) override {
    if (!usable("ConnectServer")) return WBEM_E_FAILED;
    const std::string name = narrow(resource);
    // Only ROOT\WMI is accepted. Credentials, locale, authority, context and flags are noted,
    // never refused.
    if (!sameName(name, kNamespace)) {
      ledger().breach("ConnectServer to unknown namespace \"" + name + "\"");
      return WBEM_E_INVALID_NAMESPACE;
    }
    if (user != nullptr || password != nullptr || locale != nullptr || authority != nullptr ||
        context != nullptr || flags != 0) {
      ledger().note("ConnectServer with credentials, locale, authority, context or flags");
    }
    if (out == nullptr) {
      ledger().breach("ConnectServer with no out pointer");
      return WBEM_E_INVALID_PARAMETER;
    }
    if (auto planned = ledger().enter("ConnectServer")) return *planned;
    *out = new Services();
    return WBEM_S_NO_ERROR;
  }
};

}  // namespace

// The returned locator is the only object made outside this file's own methods. Every other object
// is reached from it through ConnectServer.
IWbemLocator* newLocator() { return new Locator(); }

}  // namespace wmiprov
