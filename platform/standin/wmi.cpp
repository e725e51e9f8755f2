/*
 * Factory functions build the WmiValue and WmiArray descriptions that property reads later hand
 * out as VARIANTs, and Wmi gathers the monitors tests add. Wmi creates its ComRuntime on
 * construction. addMonitor turns an instance name into an escaped object path and cuts the EDID
 * into numbered blocks.
 */
#include "platform/standin/wmi.h"

#include <algorithm>
#include <utility>

#include "platform/standin/com_runtime.h"

namespace standin {

WmiArray WmiArray::bytes(std::vector<BYTE> data) {
  WmiArray array;
  array.elementType = VT_UI1;
  array.elementSize = 1;
  // One dimension holding every byte, counted from index 0.
  array.dimensions = {{static_cast<ULONG>(data.size()), 0}};
  array.data = std::move(data);
  return array;
}

WmiValue WmiValue::string(std::u16string text) {
  WmiValue value;
  value.vt = VT_BSTR;
  value.text = std::move(text);
  return value;
}

// The text stays empty; nullString alone marks that a null bstrVal is to be handed out.
WmiValue WmiValue::nullBstr() {
  WmiValue value;
  value.vt = VT_BSTR;
  value.nullString = true;
  return value;
}

WmiValue WmiValue::scalar(VARTYPE vt, LONGLONG number) {
  WmiValue value;
  value.vt = vt;
  value.number = number;
  return value;
}

WmiValue WmiValue::null() { return scalar(VT_NULL, 0); }

WmiValue WmiValue::empty() { return WmiValue(); }

WmiValue WmiValue::bytes(std::vector<BYTE> data) {
  return arrayOf(VT_ARRAY | VT_UI1, WmiArray::bytes(std::move(data)));
}

WmiValue WmiValue::arrayOf(VARTYPE vt, std::optional<WmiArray> array) {
  WmiValue value;
  value.vt = vt;
  value.array = std::move(array);
  return value;
}

// The destructor is defaulted here rather than in the header because unique_ptr needs ComRuntime
// complete where it deletes it.
Wmi::Wmi() : runtime(std::make_unique<ComRuntime>()) {}

Wmi::~Wmi() = default;

WmiMonitor& Wmi::addMonitor(std::u16string instanceName, const std::vector<BYTE>& edid) {
  WmiMonitor monitor;
  // A WMI object path: the key's value quoted, with its backslashes and quotes escaped.
  monitor.path = u"\\\\STANDIN\\ROOT\\WMI:WmiMonitorDescriptorMethods.InstanceName=\"";
  // Each backslash or quote gets a backslash before it, so DISPLAY\ABC\1 appears as
  // DISPLAY\\ABC\\1 inside the quotes.
  for (const char16_t unit : instanceName) {
    if (unit == u'\\' || unit == u'"') monitor.path += u'\\';
    monitor.path += unit;
  }
  monitor.path += u'"';
  monitor.instanceName = std::move(instanceName);
  // A 300-byte EDID gives blocks of 128, 128 and 44 bytes; an empty one gives no blocks.
  for (std::size_t offset = 0; offset < edid.size(); offset += 128) {
    const std::size_t end = std::min(edid.size(), offset + 128);
    monitor.blocks.push_back(
        WmiValue::bytes(std::vector<BYTE>(edid.begin() + static_cast<std::ptrdiff_t>(offset),
                                          edid.begin() + static_cast<std::ptrdiff_t>(end))));
  }
  monitors.push_back(std::move(monitor));
  // The reference points into the vector, so it stays valid only until the next push_back into
  // monitors.
  return monitors.back();
}

}  // namespace standin
