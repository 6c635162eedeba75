// Tag and size checks of the two headers (true when both tags and the size are right).
#pragma once

#include "netpmrt.h"

namespace pmrt {

bool request_tags_ok(const VX_MSG_HEADER* header);
bool reply_tags_ok(const VX_SERVER_REGISTER_RESPONSE* header);

}  // namespace pmrt
