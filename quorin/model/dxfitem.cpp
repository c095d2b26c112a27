// dxfitem - the drawing items; see dxfitem.h. Everything is inline.
#include "quorin/model/dxfitem.h"
