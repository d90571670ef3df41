#include <cstdio>

int main() {
  std::puts("Dunmara Veyl");
  return 0;
}
