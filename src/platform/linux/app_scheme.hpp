#pragma once
// The app:// scheme: the embedded assets served to the web views under app://app/<path>, with their
// MIME types and answers to Range requests (206), which media elements and WebKit's sniffing need.

#include "platform/linux/embedded_assets.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace wimbler::linux_platform {

inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kAppOrigin = "app://app";

// The assets must outlive the context. The pages of a file served from the executable are given back
// once WebKit has read the answer (EmbeddedAssets::release).
void register_app_scheme(WebKitWebContext* context, const EmbeddedAssets& assets);

}  // namespace wimbler::linux_platform
