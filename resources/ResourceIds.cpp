/*
 * Holds the picture id table; ids have gaps, so go by index.
 */
#include "resources/ResourceIds.h"

namespace fernwick {

const int kModelBitmapIds[22] = {217, 223, 225, 228, 230, 231, 232, 233, 234, 500, 501,
                                 502, 503, 504, 505, 506, 507, 508, 509, 510, 511, 512};

} // namespace fernwick
