/*
 * MessageBoxW logs every call first, then returns 0 on a planned failure without setting the last
 * error, or else records the box in machine().wmi and returns IDOK.
 */
#include "platform/standin/message_box.h"

#include "platform/standin/com_runtime.h"
#include "platform/standin/machine.h"

using namespace standin;

int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  logCall("MessageBoxW(" + pointerText(hWnd) + ", " + quoted(lpText) + ", " + quoted(lpCaption) +
          ", " + hex(uType) + ")");
  if (machine().failures.enter("MessageBoxW")) return 0;
  machine().wmi.messageBoxes.push_back({hWnd, toU16(lpText), toU16(lpCaption), uType});
  return IDOK;
}
