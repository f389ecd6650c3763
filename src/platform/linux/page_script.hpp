#pragma once
// The script injected at document start into the top frame of our own pages. It defines the one
// page-side interface, `window.native`:
//   invoke(cmd, args) -> Promise of the reply; rejects with the error text, a plain string
//   listen(event, handler) -> unlisten; handler(payload) gets the event's JSON value
//   window.setIgnoreCursorEvents(bool), window.startDragging(), window.onMoved(handler({x, y})),
//   window.close()
// and the hidden entry point the native side delivers events through.

#include <string>

namespace wimbler::linux_platform {

// Name of the script message channel.
inline constexpr const char* kBridgeChannel = "ipc";
// The page event that carries moves of the window ({x, y}: outer position, physical pixels).
inline constexpr const char* kMovedEvent = "native://moved";
// The body of the function the native side calls to deliver an event (arguments n and p).
inline constexpr const char* kDeliverBody =
    "const d = window.__nativeDeliver; if (d) d(n, p); return null;";
// The same for several events at once: b is the JSON text of [[name, payload], ...].
inline constexpr const char* kDeliverBatchBody =
    "const d = window.__nativeDeliverBatch; if (d) d(b); return null;";

std::string page_script(const std::string& token);

}  // namespace wimbler::linux_platform
