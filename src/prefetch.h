// Reading ahead of the walk on a slow file, such as one on a network share.
#ifndef PREFETCH_H
#define PREFETCH_H

#include "platform.h"

// For an open file whose reads prove slow: when the file is a bundle, whose
// directory lists where each of its pages begins, starts helpers that read
// the headers of those pages, in file order, so that the walk, going its own
// way in file order, finds them in the system's cache instead of waiting for
// each in turn. The helpers only read, and a read that fails only ends a
// helper's work early: the walk reads every byte it needs itself, as it
// always does.
void start_prefetch(djvu_file file);
// Stops the helpers and waits for them; nothing is left reading the file.
void stop_prefetch();

#endif
