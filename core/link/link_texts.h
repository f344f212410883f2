#pragma once

namespace nimbral::linktext {

// Every sentence the purifier link reports through onStatus, in one place. A device
// session reads two of their properties: a text that begins with "Connecting" is an attempt
// in progress, and a text that contains "rejected" is a refusal that retrying cannot mend.

inline constexpr const char* kConnecting = "Connecting…";
inline constexpr const char* kConnectingCloud = "Connecting through Dyson cloud…";
inline constexpr const char* kConnected = "Connected · requesting state…";
inline constexpr const char* kConnectedCloud = "Connected through Dyson cloud · requesting state…";
inline constexpr const char* kCommandSent = "Command sent · awaiting reported state…";

inline constexpr const char* kInvalidRemotePairing =
    "Invalid remote pairing. Sign in again to enable remote access.";
inline constexpr const char* kConnectionFailed = "Connection failed. Check the address and Wi-Fi.";
inline constexpr const char* kNetworkWriteFailed = "Network write failed.";
inline constexpr const char* kInvalidResponse = "Invalid MQTT response.";
inline constexpr const char* kDisconnected = "Disconnected from purifier.";
inline constexpr const char* kRemoteFailed =
    "Remote connection failed. Check internet access or sign in again for remote access.";
inline constexpr const char* kRemoteClosed =
    "Remote connection closed. Check internet access or sign in again for remote access.";
inline constexpr const char* kInvalidRemoteResponse = "Invalid remote MQTT response.";
inline constexpr const char* kLoginRejected =
    "MQTT login rejected. Check the device credential and serial.";
inline constexpr const char* kSubscriptionRejected = "Status subscription rejected.";
inline constexpr const char* kUnsupportedDelivery = "Unsupported MQTT delivery mode.";

inline constexpr const char* kConnectionTimedOut = "Connection timed out.";
inline constexpr const char* kStoppedResponding =
    "Purifier stopped responding. Reconnect to continue.";
inline constexpr const char* kAckTimedOut =
    "Command acknowledgement timed out. Check the purifier before retrying.";

} // namespace nimbral::linktext
