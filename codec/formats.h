// Every format's encoder plug-ins and entry points, for the code that has a
// row per format, written once through TOLVARINE_FORMATS: format F's
// namespace holds its plug-ins (F::format) and codec<F::format> its entry
// points. A format added to the list needs its own source pair,
// codec/format_F.h and .cpp, included here.
#pragma once

#include "codec/codec.h"
#include "codec/format_b.h"
#include "codec/format_pp.h"
#include "codec/format_pp7.h"
#include "tolvarine.h"
