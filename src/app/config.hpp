#pragma once
// The configuration compiled into the executable.

#include "platform/framework.hpp"

namespace wimbler::config {

inline constexpr const char* kProductName = "Lumo Kest";
inline constexpr const char* kVersion = "1.4.0";
inline constexpr const char* kIdentifier = "com.varneth.wimbler";
inline constexpr const char* kPublisher = "Varneth";
inline constexpr const char* kLongDescription =
    "Lumo Kest — a golden retriever puppy that naps on your desktop, barks reminders and guards your tabs";
// The program's own web page ("About") and the usage-report endpoint; the maker's hosts are build
// settings whose defaults lie under the reserved .invalid domain.
inline constexpr const char* kProductPage = WIMBLER_PRODUCT_PAGE;
inline constexpr const char* kStatsEndpoint = WIMBLER_STATS_ENDPOINT;
// The origin of the live-camera service the TV shows; empty: the build has none.
inline constexpr const char* kCameraOrigin = WIMBLER_CAMERA_ORIGIN;
// The argument of the launch-at-login entry; it changes nothing in behaviour.
inline constexpr const char* kAutostartArg = "--autostart";

}  // namespace wimbler::config

namespace wimbler {

platform::AppIdentity app_identity();

}  // namespace wimbler
