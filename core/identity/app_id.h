#pragma once

namespace nimbral {

// The app's one reverse-DNS name on the desktop: its launcher entry, icon, autostart entry
// and session-bus name all carry it, and its objects on the bus sit at the path made of it.
inline constexpr char kAppId[] = "fr.tessory.nimbral";
inline constexpr char kAppObjectPath[] = "/fr/tessory/nimbral";

} // namespace nimbral
