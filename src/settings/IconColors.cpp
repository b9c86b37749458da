/*
 * Finds a colour value's place in kIconColors by a linear scan; the first match wins.
 */
#include "settings/IconColors.h"

#include <iterator>

namespace kd {

int IconColorIndex(int32_t colorRef) {
  for (int i = 0; i < static_cast<int>(std::size(kIconColors)); ++i) {
    if (kIconColors[i].ColorRef == colorRef) return i;
  }
  return -1;
}

}  // namespace kd
