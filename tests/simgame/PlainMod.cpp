// A library that loads but does not export DirectInput8Create.
#include <windows.h>

extern "C" __declspec(dllexport) int plainModValue;
int plainModValue = 7;
