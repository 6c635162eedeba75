// Items of printer replies and of the spool stream's setting record:
// {u8 id, u8 length (of the bytes after it), u8 data type, value...}.
#pragma once

#include <span>

#include "win/types.h"

// The value of the first item with this id, or empty when there is none, when
// the walk meets an item that does not fit in the data, or when the item has
// no value byte.
std::span<const BYTE> FindSettingValue(std::span<const BYTE> data, BYTE id);

// The same as a pointer to the item's value (the byte at item offset 3; the
// byte before it is the data type), or null.
const BYTE* FindSettingItem(const BYTE* data, size_t size, BYTE id);
