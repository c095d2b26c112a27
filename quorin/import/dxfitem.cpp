// dxfitem - the drawing items; see dxfitem.h. Everything is inline.
#include "quorin/import/dxfitem.h"
