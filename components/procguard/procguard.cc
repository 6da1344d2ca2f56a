/*
 * Finds a path in a list, comparing ASCII letters without regard to case, and returns the last
 * matching index or -1.
 */
#include "components/procguard/procguard.h"

#include <cstddef>

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SamePath(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (Lower(*a) != Lower(*b)) return false;
  // Equal only when both strings end together, so "a.ex" never matches "a.exe".
  return *a == *b;
}

}  // namespace

extern "C" int ProcGuardFindImage(const char* image, const char* const* images, int count) {
  if (!image || !images) return -1;
  int found = -1;
  for (int i = 0; i < count; ++i)
    if (images[i] && SamePath(image, images[i])) found = i;
  return found;
}
