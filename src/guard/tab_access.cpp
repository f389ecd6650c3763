/*
 * Wraps the automation client's searches and element patterns for browser windows. search walks
 * one descendant list and checks every candidate; find_descendants turns its failure into an empty
 * list, while read_tab_items keeps it as none. Tab selection, window restoring and the address-bar
 * read each go through one of the element's patterns, and a missing pattern means there is nothing
 * to do.
 */
#include "guard/tab_access.hpp"

#include "base/unicode_space.hpp"

namespace wimbler {

namespace ct = platform::control_type;

namespace {

// The search of find_descendants(); none when it fails.
std::optional<std::vector<platform::ElementPtr>> search(platform::Automation& client, platform::Element& root,
                                                        int control_type) {
  auto candidates = client.descendants(root, control_type);
  if (!candidates) return std::nullopt;
  std::vector<platform::ElementPtr> found;
  for (auto& e : *candidates) {
    // Any check that cannot be read abandons the whole search instead of skipping the element, so
    // a partly read list is never returned; the root itself is left out.
    auto same = e->same_as(root);
    if (!same) return std::nullopt;
    if (*same) continue;
    auto type = e->control_type();
    // A type outside kFirst..kLast fails the search even for an element that would not have been
    // kept.
    if (!type || *type < ct::kFirst || *type > ct::kLast) return std::nullopt;
    auto control = e->is_control_element();
    if (!control) return std::nullopt;
    // An element is kept only when the reread type matches and it counts as a control element.
    if (*type == control_type && *control) found.push_back(e);
  }
  return found;
}

}  // namespace

std::vector<platform::ElementPtr> find_descendants(platform::Automation& client, platform::Element& root,
                                                   int control_type) {
  return search(client, root, control_type).value_or(std::vector<platform::ElementPtr>{});
}

std::vector<platform::ElementPtr> find_tab_items(platform::Automation& client, platform::Element& window) {
  return find_descendants(client, window, ct::kTabItem);
}

std::optional<std::vector<platform::ElementPtr>> read_tab_items(platform::Automation& client,
                                                                platform::Element& window) {
  return search(client, window, ct::kTabItem);
}

bool is_tab_selected(platform::Element& tab) {
  auto* pattern = tab.selection_item();
  if (pattern == nullptr) return false;
  // A selection state that cannot be read counts as not selected.
  return pattern->is_selected().value_or(false);
}

SelectResult select_tab(platform::Element& tab) {
  auto* pattern = tab.selection_item();
  // pattern_unavailable is kept apart from failed; the locator and the closer skip a tab only on
  // failed.
  if (pattern == nullptr) return {SelectOutcome::pattern_unavailable, {}};
  auto done = pattern->select();
  if (!done) return {SelectOutcome::failed, done.error()};
  return {SelectOutcome::selected, {}};
}

void restore_if_minimized(platform::Element& window, const SleepFn& sleep) {
  auto* pattern = window.window_pattern();
  if (pattern == nullptr) return;
  auto state = pattern->visual_state();
  if (!state || *state != platform::WindowVisualState::minimized) return;
  (void)pattern->set_visual_state(platform::WindowVisualState::normal);
  // The wait follows the restore request whether or not it succeeded, since its result is dropped.
  sleep(std::chrono::milliseconds(300));
}

bool looks_like_address(std::string_view value) {
  if (value.find("://") != std::string_view::npos) return true;
  // Without a slash the whole value is the host. For "example.com/a" the host is "example.com": it
  // has a dot, no space and length 11, so it is accepted; "a.b" is too short, and "see x.y" has a
  // space.
  const std::string_view host = value.substr(0, value.find('/'));
  return host.find('.') != std::string_view::npos && host.find(' ') == std::string_view::npos && host.size() >= 4;
}

std::optional<std::string> read_address_bar(platform::Automation& client, platform::Element& window) {
  auto candidates = find_descendants(client, window, ct::kEdit);
  auto combos = find_descendants(client, window, ct::kComboBox);
  // Edits come first, so an edit holding an address wins over a combo box.
  candidates.insert(candidates.end(), combos.begin(), combos.end());
  for (auto& c : candidates) {
    auto* pattern = c->value_pattern();
    if (pattern == nullptr) continue;
    auto value = pattern->value();
    if (!value) continue;
    const std::string_view trimmed = trim_unicode_space(*value);
    // trimmed views the value that was read, so it is copied out before that value goes away.
    if (looks_like_address(trimmed)) return std::string(trimmed);
  }
  return std::nullopt;
}

}  // namespace wimbler
