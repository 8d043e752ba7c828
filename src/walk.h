// The walk over a DjVu file's chunk tree that lowers page versions.
#ifndef WALK_H
#define WALK_H

#include "platform.h"

#include <cstdint>

// The four-character codes the walk knows, as big-endian words. Every other
// identifier is a chunk stepped over by its size, every other form type a
// form stepped over whole.
constexpr uint32_t CODE_ATT = 0x41542654;  // "AT&T", a marker of 4 bytes
constexpr uint32_t CODE_FORM = 0x464F524D; // "FORM"
constexpr uint32_t CODE_DJVU = 0x444A5655; // "DJVU", a page
constexpr uint32_t CODE_DJVM = 0x444A564D; // "DJVM", a document of pages
constexpr uint32_t CODE_INFO = 0x494E464F; // "INFO"

// How many DJVU and DJVM forms may hold one another. Real documents nest two
// deep (a DJVM bundle holding DJVU pages); the bound keeps a crafted file
// from exhausting the stack.
constexpr int MAX_FORM_DEPTH = 1000;

// Walks the items that begin at offsets from pos up to, not including, end,
// entering DJVU and DJVM forms and lowering every INFO version above
// target_version. depth counts the forms around the range. Returns how far
// the walk read: end, or further when an item's header, an INFO chunk's
// version or a nested form ran past it.
file_offset walk_chunks(djvu_file file, file_offset pos, file_offset end, int depth = 0);

#endif
