/*
 * Reads the status line from the loaded description, and gives an empty one unless hs, ts and fs
 * are all present.
 */
#include "console/status_capability.h"

namespace mvex {

StatusLine statusLineOf(const Termcap& termcap) {
  if (!termcap.flag("hs")) return {};
  StatusLine line;
  line.to = termcap.string("ts");
  line.from = termcap.string("fs");
  line.disable = termcap.string("ds");
  line.width = termcap.number("ws");
  if (!line.usable()) return {};
  return line;
}

}  // namespace mvex
