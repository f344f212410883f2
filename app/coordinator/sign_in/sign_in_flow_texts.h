/*
 * Sentences of the sign-in sheet and of the pairing outcome, kept as UTF-8 constants in one place.
 * kSigningIn and kRequestingCode describe a step that is under way; the others ask for input,
 * report an error or give the result.
 */
#pragma once

namespace nimbral::sign_in_text {

// The sentences of the sign-in steps and of pairing, in UTF-8.
inline constexpr const char* kGlobal = "Global";
// This prompt belongs to going back to the e-mail step, while kNeedEmail and kNeedCodeAndPassword
// ask for what the current step lacks.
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
// It is the only one of these sentences that ends in a space, so text placed right after it stays
// apart.
inline constexpr const char* kPairedForSession = "Paired for this session only. ";
inline constexpr const char* kNoRemoteForAll =
    "Local pairing succeeded, but Dyson did not return usable remote credentials for every "
    "purifier. Local control remains available.";

} // namespace nimbral::sign_in_text
