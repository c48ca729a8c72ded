#pragma once
// What the device identity shares with the rest of the app about linking. The
// device identity alone writes the key and posts the signal; others only read.

namespace talvo {

// Posted on the default notification centre, with no user info, right after the
// device was linked (the id is already stored) and right after it was unlinked
// (the id is already removed).
inline constexpr char deviceLinkChanged[] = "talvo.device.link.changed";

// A text under this user-defaults key exists exactly while the device is linked.
inline constexpr char deviceIDDefaultsKey[] = "talvo.device.id";
// The linked account, stored and removed together with the device id.
inline constexpr char deviceAccountDefaultsKey[] = "talvo.device.account";

}  // namespace talvo
