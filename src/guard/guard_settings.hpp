#pragma once
// What the settings page sends for the Site Guard, cleaned before it is stored (set_guard): the
// threshold in seconds with its minutes, the countdown capped, and every custom entry reduced to a
// bare lowercase host (the same host parser as the rule matcher, so "BÜCHER.de" is stored as
// "xn--bcher-kva.de"), without "www.", without repeats.

#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "base/result.hpp"
#include "state/settings.hpp"

namespace wimbler {

// The bare host of a custom entry, or none when it is no domain.
std::optional<std::string> clean_guard_domain(std::string_view entry);

// The record to store, or the page's error text for the first custom entry that is no domain:
// "That doesn't look like a domain: {entry as sent}".
Result<GuardConfig> normalise_guard_config(const GuardConfig& sent);

// Stores the cleaned record, saves, logs "guard: config saved ..." and refreshes the tray; on an
// invalid entry nothing is stored and the error text comes back. The running guard is not touched.
Status set_guard(App& app, const GuardConfig& sent);

}  // namespace wimbler
