#include <cstdio>

int main() {
  std::fputs("vantrel-desktop: the desktop program is not built yet\n", stderr);
  return 1;
}
