/*
 * Ties each IPTC object to the metadata object it is built from.
 */
#include "metadata/IptcData.h"

namespace morvellan {

TIPTCdata::TIPTCdata(TimgData& parent) : Parent(&parent) {}

} // namespace morvellan
