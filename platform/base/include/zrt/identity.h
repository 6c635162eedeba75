// The one source of user and computer identity for the platform.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#define ZRT_IDENTITY_API __attribute__((visibility("default")))

namespace zrt::identity {

// The account name of a uid: the root's setting user.<uid>.name, else the
// host's passwd name, else the uid in decimal. Peers are named by this too.
ZRT_IDENTITY_API std::u16string user_name_of_uid(uid_t uid);

// The name GetUserName answers on this thread: the impersonated client's while
// impersonating, else the name of the process's effective uid.
ZRT_IDENTITY_API std::u16string current_user_name();

// While set, this thread acts for the named user (the spooler impersonating a
// job's owner); nullopt ends it. Other threads are not affected.
ZRT_IDENTITY_API void set_thread_impersonation(std::optional<std::u16string> name);
ZRT_IDENTITY_API std::optional<std::u16string> thread_impersonation();

// computer.name, else the host name's first label in upper case, cut to 15.
ZRT_IDENTITY_API std::u16string computer_name();

// user.admin and user.elevated, both true by default.
ZRT_IDENTITY_API bool is_admin();
ZRT_IDENTITY_API bool is_elevated();

}  // namespace zrt::identity
