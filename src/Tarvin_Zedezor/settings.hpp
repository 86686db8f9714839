// The two settings of the strategy module. Everything else comes from the
// host's arguments or its form data file.
#pragma once

namespace strategy::settings {

// The casino site the live run refuses to play: the identifier the host
// passes as `casino`, and the name the user is shown in the refusal box.
inline constexpr const char* refused_casino = "mirrowood";
inline constexpr const char* refused_casino_name = "Mirrowood Casino";

// The sender of the e-mail report (the `from_addr` handed to the host).
inline constexpr const char* report_sender = "support@tarvin-zedezor.example";

}  // namespace strategy::settings
