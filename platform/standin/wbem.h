// The stand-in's WMI client interfaces, as far as the WMI reader uses them: the locator, the
// services of a namespace, class objects (classes, method signatures, instances, parameter
// objects) and the instance enumerator.
//
// Written from the public documentation on learn.microsoft.com: "IWbemLocator::ConnectServer",
// "IWbemServices::GetObject", "IWbemServices::ExecQuery", "IWbemServices::ExecMethod",
// "IWbemClassObject::Get", "IWbemClassObject::Put", "IWbemClassObject::GetMethod",
// "IWbemClassObject::SpawnInstance", "IEnumWbemClassObject::Next", "WBEM_GENERIC_FLAG_TYPE",
// "WBEM_TIMEOUT_TYPE", "WMI Error Constants", "CIMTYPE_ENUMERATION". Each interface declares only
// the methods the program calls, with their documented parameters; the other methods of the real
// interfaces are left out.
//
// The objects answer from the machine's WMI (platform/standin/wmi.h). Every method counts its
// calls and may be made to fail through machine().failures under these names:
//   "IWbemLocator::ConnectServer", "IWbemServices::GetObject", "IWbemServices::ExecQuery",
//   "IWbemServices::ExecMethod", "IEnumWbemClassObject::Next", "IWbemClassObject::GetMethod",
//   "IWbemClassObject::SpawnInstance", and per property "IWbemClassObject::Get(<name>)" and
//   "IWbemClassObject::Put(<name>)", e.g. "IWbemClassObject::Get(BlockContent)".
#pragma once

#include "platform/standin/com.h"

using CIMTYPE = LONG;

// CIMTYPE_ENUMERATION: what Get reports through pType.
constexpr CIMTYPE CIM_UINT8 = 17;
constexpr CIMTYPE CIM_STRING = 8;
constexpr CIMTYPE CIM_FLAG_ARRAY = 0x2000;

// WBEM_GENERIC_FLAG_TYPE
constexpr LONG WBEM_FLAG_RETURN_IMMEDIATELY = 0x10;
constexpr LONG WBEM_FLAG_FORWARD_ONLY = 0x20;

// WBEM_TIMEOUT_TYPE: an unsigned enumeration whose WBEM_INFINITE reaches the LONG timeout of
// IEnumWbemClassObject::Next as -1.
enum WBEM_TIMEOUT_TYPE : std::uint32_t { WBEM_NO_WAIT = 0, WBEM_INFINITE = 0xFFFFFFFF };

// WMI status codes (WBEMSTATUS).
constexpr HRESULT WBEM_S_NO_ERROR = 0;
constexpr HRESULT WBEM_S_FALSE = 1;
constexpr HRESULT WBEM_E_FAILED = static_cast<HRESULT>(0x80041001);
constexpr HRESULT WBEM_E_NOT_FOUND = static_cast<HRESULT>(0x80041002);
constexpr HRESULT WBEM_E_ACCESS_DENIED = static_cast<HRESULT>(0x80041003);
constexpr HRESULT WBEM_E_TYPE_MISMATCH = static_cast<HRESULT>(0x80041005);
constexpr HRESULT WBEM_E_INVALID_PARAMETER = static_cast<HRESULT>(0x80041008);
constexpr HRESULT WBEM_E_INVALID_NAMESPACE = static_cast<HRESULT>(0x8004100E);
constexpr HRESULT WBEM_E_INVALID_CLASS = static_cast<HRESULT>(0x80041010);
constexpr HRESULT WBEM_E_INVALID_OPERATION = static_cast<HRESULT>(0x80041016);
constexpr HRESULT WBEM_E_INVALID_QUERY = static_cast<HRESULT>(0x80041017);
constexpr HRESULT WBEM_E_INVALID_QUERY_TYPE = static_cast<HRESULT>(0x80041018);
constexpr HRESULT WBEM_E_INVALID_METHOD = static_cast<HRESULT>(0x8004102E);
constexpr HRESULT WBEM_E_INVALID_METHOD_PARAMETERS = static_cast<HRESULT>(0x8004102F);
constexpr HRESULT WBEM_E_INVALID_OBJECT_PATH = static_cast<HRESULT>(0x8004103A);

struct IWbemContext;     // never used: the program passes no context
struct IWbemCallResult;  // never used: the program asks for no call result

// A WMI object: a class, a method's parameter signature, an instance, or a parameter object.
// Get and Put take property names as plain wide strings. Get fills *pVal, which must arrive empty;
// the caller owns what it receives and clears it with VariantClear. Put copies *pVal.
struct IWbemClassObject : IUnknown {
  virtual HRESULT Get(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE* pType,
                      LONG* plFlavor) = 0;
  virtual HRESULT Put(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE Type) = 0;
  virtual HRESULT SpawnInstance(LONG lFlags, IWbemClassObject** ppNewInstance) = 0;
  // The in- and out-parameter signatures of a method of a class; either pointer may be null when
  // that signature is not wanted.
  virtual HRESULT GetMethod(LPCWSTR wszName, LONG lFlags, IWbemClassObject** ppInSignature,
                            IWbemClassObject** ppOutSignature) = 0;

 protected:
  ~IWbemClassObject() = default;
};

// A forward-only enumeration of the objects a query returned.
struct IEnumWbemClassObject : IUnknown {
  // Hands out up to uCount objects into apObjects and their number in *puReturned; WBEM_S_FALSE
  // when fewer than uCount were left (0 at the end of the enumeration). In the stand-in a planned
  // WBEM_S_FALSE ends the enumeration at that call.
  virtual HRESULT Next(LONG lTimeout, ULONG uCount, IWbemClassObject** apObjects,
                       ULONG* puReturned) = 0;

 protected:
  ~IEnumWbemClassObject() = default;
};

// The services of one WMI namespace. Object paths, method names, query languages and queries are
// BSTRs.
struct IWbemServices : IUnknown {
  virtual HRESULT GetObject(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                            IWbemClassObject** ppObject, IWbemCallResult** ppCallResult) = 0;
  virtual HRESULT ExecQuery(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags,
                            IWbemContext* pCtx, IEnumWbemClassObject** ppEnum) = 0;
  virtual HRESULT ExecMethod(const BSTR strObjectPath, const BSTR strMethodName, LONG lFlags,
                             IWbemContext* pCtx, IWbemClassObject* pInParams,
                             IWbemClassObject** ppOutParams, IWbemCallResult** ppCallResult) = 0;

 protected:
  ~IWbemServices() = default;
};

// The entry to WMI, created with CoCreateInstance of the class
// {4590F811-1D3A-11D0-891F-00AA004B2E24} for the interface {DC12A687-737F-11CF-884D-00AA004B2E24}.
struct IWbemLocator : IUnknown {
  // Connects to the namespace strNetworkResource (the stand-in has "ROOT\WMI" only, in any case).
  virtual HRESULT ConnectServer(const BSTR strNetworkResource, const BSTR strUser,
                                const BSTR strPassword, const BSTR strLocale, LONG lSecurityFlags,
                                const BSTR strAuthority, IWbemContext* pCtx,
                                IWbemServices** ppNamespace) = 0;

 protected:
  ~IWbemLocator() = default;
};
