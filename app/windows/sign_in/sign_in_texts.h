/*
 * Holds the sheet's own sentences as UTF-8 constants. The flow's header is included here, so one
 * include gives the sheet both its own sentences and those of the steps and pairing.
 */
#pragma once

#include "app/coordinator/sign_in/sign_in_flow_texts.h"

namespace nimbral::sign_in_text {

// The sentences of the sign-in sheet itself, in UTF-8; those of the steps and of pairing
// are the flow's.
inline constexpr const char* kWindowTitle = "Sign in with MyDyson";
inline constexpr const char* kHeading = "Connect your MyDyson account";
inline constexpr const char* kEmailLabel = "Email";
inline constexpr const char* kRegionLabel = "Account region";
inline constexpr const char* kCodeLabel = "Email code";
inline constexpr const char* kPasswordLabel = "Password";
inline constexpr const char* kChina = "China";
inline constexpr const char* kCloud = "Include remote access through Dyson cloud";
inline constexpr const char* kNote =
    "Sign-in details are sent to Dyson. Purifier credentials are saved in your keyring. "
    "Optional remote credentials let Nimbral connect through Dyson cloud. Your account "
    "password and sign-in token are not saved.";
inline constexpr const char* kSendCode = "Send verification code";
// The sheet's login title shows "&" as itself, so this reads with a literal ampersand rather than
// a mnemonic.
inline constexpr const char* kSignInAndPair = "Sign in & pair";
inline constexpr const char* kStartOver = "Start over";
inline constexpr const char* kCancel = "Cancel";

// The status line's text on a new sheet, before any step has reported.
inline constexpr const char* kInitialStatus = "Use the same account as the MyDyson mobile app.";

} // namespace nimbral::sign_in_text
