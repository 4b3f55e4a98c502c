// Prints the process's ANSI code page; built with the programs' resources,
// it prints 65001 (UTF-8) when their manifest is embedded and honoured.
#include <windows.h>

#include <cstdio>

int main() {
  std::printf("%u\n", GetACP());
  return 0;
}
