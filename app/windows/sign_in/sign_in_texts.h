#pragma once

namespace nimbral::sign_in_text {

// Every sentence of the sign-in sheet and of pairing, in UTF-8.
inline constexpr const char* kWindowTitle = "Sign in with MyDyson";
inline constexpr const char* kHeading = "Connect your MyDyson account";
inline constexpr const char* kEmailLabel = "Email";
inline constexpr const char* kRegionLabel = "Account region";
inline constexpr const char* kCodeLabel = "Email code";
inline constexpr const char* kPasswordLabel = "Password";
inline constexpr const char* kGlobal = "Global";
inline constexpr const char* kChina = "China";
inline constexpr const char* kCloud = "Include remote access through Dyson cloud";
inline constexpr const char* kNote =
    "Sign-in details are sent to Dyson. Purifier credentials are saved in your keyring. "
    "Optional remote credentials let Nimbral connect through Dyson cloud. Your account "
    "password and sign-in token are not saved.";
inline constexpr const char* kSendCode = "Send verification code";
inline constexpr const char* kSignInAndPair = "Sign in & pair";
inline constexpr const char* kStartOver = "Start over";
inline constexpr const char* kCancel = "Cancel";

inline constexpr const char* kInitialStatus = "Use the same account as the MyDyson mobile app.";
inline constexpr const char* kRestarted = "Enter your email to request a new code.";
inline constexpr const char* kNeedCodeAndPassword =
    "Enter the email code and your MyDyson password.";
inline constexpr const char* kNeedEmail = "Enter your MyDyson account email.";
inline constexpr const char* kFieldTooLong = "A sign-in field is too long.";
inline constexpr const char* kSigningIn = "Signing in and retrieving your purifiers…";
inline constexpr const char* kRequestingCode = "Requesting an email code from Dyson…";
inline constexpr const char* kEnterCode =
    "Enter the code Dyson emailed you and your account password.";
inline constexpr const char* kNoSupported =
    "No supported 438-family purifiers with local credentials were returned for this account.";
inline constexpr const char* kPairedSecurely =
    "Paired securely · credentials saved in your keyring";
inline constexpr const char* kPairedForSession = "Paired for this session only. ";
inline constexpr const char* kNoRemoteForAll =
    "Local pairing succeeded, but Dyson did not return usable remote credentials for every "
    "purifier. Local control remains available.";

} // namespace nimbral::sign_in_text
