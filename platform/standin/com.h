// The stand-in's COM and OLE Automation, as far as the WMI reader uses them: HRESULT values,
// IUnknown, the thread's COM initialisation and the process's COM security, object creation and
// proxy security, BSTR, VARIANT and the SAFEARRAY queries.
//
// Written from the public documentation on learn.microsoft.com: "COM Error Codes", "Structure of
// COM Error Codes" (SUCCEEDED, FAILED), "IUnknown", "CoInitializeEx", "COINIT", "CoUninitialize",
// "CoInitializeSecurity", "Authentication-Level Constants", "Impersonation Level Constants",
// "Authentication-Service Constants", "Authorization Constants",
// "EOLE_AUTHENTICATION_CAPABILITIES", "CoCreateInstance", "CLSCTX", "CoSetProxyBlanket", "BSTR",
// "SysAllocString", "SysFreeString", "SysStringLen", "VARIANT structure", "VARENUM", "VariantInit",
// "VariantClear", "SAFEARRAY", "SAFEARRAYBOUND", "SafeArrayGetDim", "SafeArrayGetElemsize",
// "SafeArrayGetLBound", "SafeArrayGetUBound". Nothing else of COM is declared: the program uses
// nothing else.
//
// Every function but VariantInit and SysStringLen (which Windows gives no way to fail) counts its
// calls and may be made to fail through machine().failures under its own name; each fails as
// Windows reports it: an HRESULT, a null BSTR (SysAllocString), 0 (SafeArrayGetDim,
// SafeArrayGetElemsize), and for the void CoUninitialize and SysFreeString a release that does not
// happen, so that the resource stays open (noted in the ledger as refused). A planned success
// code (S_FALSE, say) is returned instead of S_OK with the call's work done. What they hand out
// (the COM initialisation, interface references, BSTRs, VARIANT contents) goes into
// machine().ledger; platform/standin/wmi.h describes the machine's side and what it records.
#pragma once

#include <cstdint>

#include "platform/standin/win32_types.h"

using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using CHAR = char;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using FLOAT = float;
using DOUBLE = double;
using SCODE = LONG;

// --- HRESULT ------------------------------------------------------------------------------------

// Negative is failure; zero and positive values are success codes.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106);
constexpr HRESULT RPC_E_TOO_LATE = static_cast<HRESULT>(0x80010119);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000B);

// --- IUnknown -----------------------------------------------------------------------------------

// {00000000-0000-0000-C000-000000000046}
constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The root of every COM interface. An object is never deleted through an interface: it lives
// until its last reference is released (in the stand-in: until the machine is reset).
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

// --- The thread's COM initialisation and the process's security --------------------------------

// COINIT
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// Joins the calling thread to an apartment. S_OK for the thread's first initialisation, S_FALSE
// when it already belongs to the same kind of apartment (both must be balanced by CoUninitialize),
// RPC_E_CHANGED_MODE when it belongs to the other kind (nothing to balance).
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
// Closes one successful CoInitializeEx of the thread.
void CoUninitialize();

using PSECURITY_DESCRIPTOR = void*;
struct SOLE_AUTHENTICATION_SERVICE;  // never used: the program lets COM choose (-1 services)
using RPC_AUTH_IDENTITY_HANDLE = void*;

// Authentication levels
constexpr DWORD RPC_C_AUTHN_LEVEL_DEFAULT = 0;
constexpr DWORD RPC_C_AUTHN_LEVEL_NONE = 1;
constexpr DWORD RPC_C_AUTHN_LEVEL_CONNECT = 2;
constexpr DWORD RPC_C_AUTHN_LEVEL_CALL = 3;
constexpr DWORD RPC_C_AUTHN_LEVEL_PKT = 4;
constexpr DWORD RPC_C_AUTHN_LEVEL_PKT_INTEGRITY = 5;
constexpr DWORD RPC_C_AUTHN_LEVEL_PKT_PRIVACY = 6;
// Impersonation levels
constexpr DWORD RPC_C_IMP_LEVEL_DEFAULT = 0;
constexpr DWORD RPC_C_IMP_LEVEL_ANONYMOUS = 1;
constexpr DWORD RPC_C_IMP_LEVEL_IDENTIFY = 2;
constexpr DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
constexpr DWORD RPC_C_IMP_LEVEL_DELEGATE = 4;
// Authentication services and authorization services
constexpr DWORD RPC_C_AUTHN_NONE = 0;
constexpr DWORD RPC_C_AUTHN_WINNT = 10;
constexpr DWORD RPC_C_AUTHN_DEFAULT = 0xFFFFFFFF;
constexpr DWORD RPC_C_AUTHZ_NONE = 0;
// EOLE_AUTHENTICATION_CAPABILITIES
constexpr DWORD EOAC_NONE = 0x0;

// Sets the process's COM security.
HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR pSecDesc, LONG cAuthSvc,
                             SOLE_AUTHENTICATION_SERVICE* asAuthSvc, void* pReserved1,
                             DWORD dwAuthnLevel, DWORD dwImpLevel, void* pAuthList,
                             DWORD dwCapabilities, void* pReserved3);

// --- Objects ------------------------------------------------------------------------------------

// CLSCTX
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;

using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

// Creates an object of class `rclsid` and hands out one reference on its interface `riid` in
// *ppv (null on failure). The stand-in knows one class: the WMI locator (platform/standin/wbem.h).
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv);

// Sets the security of the calls made through the proxy `pProxy`.
HRESULT CoSetProxyBlanket(IUnknown* pProxy, DWORD dwAuthnSvc, DWORD dwAuthzSvc,
                          OLECHAR* pServerPrincName, DWORD dwAuthnLevel, DWORD dwImpLevel,
                          RPC_AUTH_IDENTITY_HANDLE pAuthInfo, DWORD dwCapabilities);

// --- BSTR ---------------------------------------------------------------------------------------

// A length-prefixed UTF-16 string: the 32-bit byte length stands just before the first unit, and
// a zero unit follows the last. A null BSTR is the empty string.
using BSTR = OLECHAR*;

// A new BSTR holding the zero-terminated `psz`; null when out of memory (or for a null `psz`).
BSTR SysAllocString(const OLECHAR* psz);
// Frees a BSTR from SysAllocString; null is ignored.
void SysFreeString(BSTR bstrString);
// The number of units in the BSTR (0 for null), from its length prefix. Counts no call: it cannot
// fail.
UINT SysStringLen(BSTR pbstr);

// --- SAFEARRAY ----------------------------------------------------------------------------------

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

// A self-describing array. The header holds cDims bounds; as on Windows they are stored from the
// last dimension to the first (rgsabound[0] describes dimension cDims), which is why the program
// reads them through SafeArrayGetLBound and SafeArrayGetUBound, which number dimensions from 1.
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  PVOID pvData;
  SAFEARRAYBOUND rgsabound[1];
};

// The number of dimensions; 0 for a null array.
UINT SafeArrayGetDim(SAFEARRAY* psa);
// The size of one element in bytes; 0 for a null array.
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
// The lower / upper bound of dimension nDim (1 = the first). E_INVALIDARG for a null array,
// DISP_E_BADINDEX for a dimension the array does not have. The upper bound is the lower bound
// plus the element count minus one, in 32-bit arithmetic.
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);

// --- VARIANT ------------------------------------------------------------------------------------

using VARTYPE = std::uint16_t;
using VARIANT_BOOL = SHORT;

// VARENUM: the types the program meets, and the two modifier bits.
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_NULL = 1;
constexpr VARTYPE VT_I2 = 2;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_R4 = 4;
constexpr VARTYPE VT_R8 = 5;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_UNKNOWN = 13;
constexpr VARTYPE VT_I1 = 16;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_UI2 = 18;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_I8 = 20;
constexpr VARTYPE VT_UI8 = 21;
constexpr VARTYPE VT_INT = 22;
constexpr VARTYPE VT_UINT = 23;
constexpr VARTYPE VT_ARRAY = 0x2000;
constexpr VARTYPE VT_BYREF = 0x4000;

// A tagged value: `vt` says which member of the union holds it (VT_ARRAY | element type: parray;
// VT_BYREF | ...: the pointer members). Reading any other member is reading garbage.
struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    SAFEARRAY* parray;
    BYTE* pbVal;
    SAFEARRAY** pparray;
    PVOID byref;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
  };
};
using VARIANTARG = VARIANT;

// Makes the VARIANT empty (VT_EMPTY) without looking at what it held.
void VariantInit(VARIANTARG* pvarg);
// Frees what the VARIANT holds (its BSTR, its array, its interface reference) and makes it empty.
// A planned failure returns its HRESULT and leaves the VARIANT holding what it held.
HRESULT VariantClear(VARIANTARG* pvarg);
