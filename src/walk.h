// The walk over a DjVu file's chunk tree that lowers page versions.
#ifndef WALK_H
#define WALK_H

#include "platform.h"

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
