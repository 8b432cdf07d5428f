// The formats' encoding entry points, compiled apart from their decoders
// (see TOLVARINE_CODEC_OF).
#include "codec/codec_impl.h"
#include "codec/formats.h"

namespace tolvarine {

TOLVARINE_FORMATS(TOLVARINE_ENCODERS_OF)

}  // namespace tolvarine
