// What the test manager answers to the payload "header?".
#pragma once

#include "win/types.h"

struct TestHeaderEcho {
  DWORD timeout;
  DWORD flags;
  DWORD post;
  DWORD reply_capacity;
  DWORD process_id;
  WCHAR user_name[260];
};
