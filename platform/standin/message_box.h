// The stand-in's message box, written from the public documentation of "MessageBoxW"
// (learn.microsoft.com). Each call is recorded in machine().wmi.messageBoxes; the box is taken as
// dismissed with its OK button at once.
#pragma once

#include "platform/standin/win32_types.h"

// The buttons and icon of the only box the program shows.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;

// What the user pressed.
constexpr int IDOK = 1;

// Shows a modal message box owned by hWnd (null: no owner). Returns the button pressed, IDOK in
// the stand-in; 0 when it was made to fail through machine().failures ("MessageBoxW").
int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
