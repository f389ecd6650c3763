/*
 * Walks the AT-SPI desktop through libatspi and counts browser tabs. It opens each application
 * other than this process whose toolkit name is in BROWSER_WINDOW_CLASSES, and reads each of its
 * named windows. A window's entries and combo boxes are read up to the first text that looks like
 * an address, then every page tab's name and selected state. Elements come by role from the
 * Collection interface, dropping any with a web document above it; those verdicts sit in a
 * process-wide cache keyed by bus name and object path. libatspi_start must succeed before a poll,
 * and each reference taken is released.
 */
#include "libatspi_poll.hpp"

#include <atspi/atspi.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "base/unicode_space.hpp"
#include "guard/browser_windows.hpp"
#include "guard/tab_access.hpp"

namespace wimbler::bench {
namespace {

void forget(GError*& err) { g_clear_error(&err); }

bool is_browser_toolkit(const gchar* name) {
  return name != nullptr && std::find(BROWSER_WINDOW_CLASSES.begin(), BROWSER_WINDOW_CLASSES.end(),
                                      std::string_view(name)) != BROWSER_WINDOW_CLASSES.end();
}

std::string key_of(AtspiAccessible* a) {
  AtspiObject* o = ATSPI_OBJECT(a);
  // Bus name and object path, joined by a newline, are the key of an element in the verdict cache.
  return std::string(o->app != nullptr && o->app->bus_name != nullptr ? o->app->bus_name : "") + '\n' +
         (o->path != nullptr ? o->path : "");
}

// Whether the element lies inside a web document, as the program's poll decides it: every element
// met on the way up keeps its verdict, so a known one costs no call.
bool in_document(AtspiAccessible* a, AtspiAccessible* frame) {
  // Lives for the whole process, so verdicts from earlier polls and other windows are reused.
  static std::map<std::string, bool> known;
  const std::string start = key_of(a);
  if (auto it = known.find(start); it != known.end()) return it->second;
  std::vector<std::string> chain{start};
  bool verdict = false;
  // An extra reference, so unreffing each step of the climb never drops the caller's.
  AtspiAccessible* current = static_cast<AtspiAccessible*>(g_object_ref(a));
  for (int depth = 0; depth < 64; ++depth) {
    GError* err = nullptr;
    AtspiAccessible* parent = atspi_accessible_get_parent(current, &err);
    forget(err);
    g_object_unref(current);
    current = parent;
    // Reaching the frame, or no parent at all, means no web document above, so the whole chain is
    // outside. Running out of 64 steps also leaves the verdict false.
    if (parent == nullptr || parent == frame) break;
    const std::string k = key_of(parent);
    if (auto it = known.find(k); it != known.end()) {
      verdict = it->second;
      break;
    }
    const AtspiRole role = atspi_accessible_get_role(parent, &err);
    forget(err);
    if (role == ATSPI_ROLE_DOCUMENT_WEB) {
      // The document itself is cached as true, and every element of the chain below it takes the
      // same verdict.
      known[k] = true;
      verdict = true;
      break;
    }
    chain.push_back(k);
  }
  if (current != nullptr) g_object_unref(current);
  for (const auto& k : chain) known[k] = verdict;
  return verdict;
}

// The frame's descendants with the role, in document order, without those in web documents.
GArray* matches(AtspiAccessible* frame, AtspiRole role) {
  AtspiCollection* collection = atspi_accessible_get_collection_iface(frame);
  // Null when the frame has no Collection interface or the query fails; callers treat null as
  // empty.
  if (collection == nullptr) return nullptr;
  GArray* roles = g_array_new(FALSE, FALSE, sizeof(AtspiRole));
  g_array_append_val(roles, role);
  AtspiMatchRule* rule = atspi_match_rule_new(nullptr, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
                                              roles, ATSPI_Collection_MATCH_ANY, nullptr, ATSPI_Collection_MATCH_ALL,
                                              FALSE);
  GError* err = nullptr;
  GArray* found = atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 0, TRUE, &err);
  forget(err);
  g_object_unref(rule);
  g_array_unref(roles);
  g_object_unref(collection);
  if (found == nullptr) return nullptr;
  // Each element of the returned array carries a reference. Those inside a document are dropped
  // here; the rest move to the result, which release() frees.
  GArray* outside = g_array_new(FALSE, FALSE, sizeof(AtspiAccessible*));
  for (guint i = 0; i < found->len; ++i) {
    AtspiAccessible* m = g_array_index(found, AtspiAccessible*, i);
    if (in_document(m, frame)) {
      g_object_unref(m);
    } else {
      g_array_append_val(outside, m);
    }
  }
  g_array_unref(found);
  return outside;
}

void release(GArray* found) {
  if (found == nullptr) return;
  for (guint i = 0; i < found->len; ++i) g_object_unref(g_array_index(found, AtspiAccessible*, i));
  g_array_unref(found);
}

// The first text among the candidates that looks like an address, as the program's poll reads it.
void read_address_bar(AtspiAccessible* frame) {
  GArray* entries = matches(frame, ATSPI_ROLE_ENTRY);
  GArray* combos = matches(frame, ATSPI_ROLE_COMBO_BOX);
  bool found = false;
  for (GArray* group : {entries, combos}) {
    // Entries are tried before combo boxes, and once an address is found this condition ends both
    // loops. The text is discarded: only the calls are timed.
    for (guint i = 0; group != nullptr && !found && i < group->len; ++i) {
      AtspiText* text = atspi_accessible_get_text_iface(g_array_index(group, AtspiAccessible*, i));
      if (text == nullptr) continue;
      GError* err = nullptr;
      gchar* value = atspi_text_get_text(text, 0, -1, &err);
      forget(err);
      if (value != nullptr) {
        found = looks_like_address(trim_unicode_space(value));
        g_free(value);
      }
      g_object_unref(text);
    }
  }
  release(entries);
  release(combos);
}

std::size_t read_tabs(AtspiAccessible* frame) {
  GArray* tabs = matches(frame, ATSPI_ROLE_PAGE_TAB);
  if (tabs == nullptr) return 0;
  std::size_t n = 0;
  for (guint i = 0; i < tabs->len; ++i) {
    AtspiAccessible* tab = g_array_index(tabs, AtspiAccessible*, i);
    GError* err = nullptr;
    // The name and selected state are fetched and dropped, as the program's poll queries them;
    // every tab counts.
    gchar* name = atspi_accessible_get_name(tab, &err);
    forget(err);
    g_free(name);
    AtspiStateSet* states = atspi_accessible_get_state_set(tab);
    if (states != nullptr) {
      (void)atspi_state_set_contains(states, ATSPI_STATE_SELECTED);
      g_object_unref(states);
    }
    ++n;
  }
  release(tabs);
  return n;
}

// The child at the index, unless it is missing or was met before in this poll (libatspi keeps one
// object per accessible, so one listed twice is read once).
AtspiAccessible* unseen_child(AtspiAccessible* parent, gint index, std::set<AtspiAccessible*>& seen) {
  GError* err = nullptr;
  AtspiAccessible* child = atspi_accessible_get_child_at_index(parent, index, &err);
  forget(err);
  // insert fails for a pointer already met, so the extra reference is released and the child is
  // skipped.
  if (child != nullptr && !seen.insert(child).second) {
    g_object_unref(child);
    return nullptr;
  }
  return child;
}

}  // namespace

bool libatspi_start() {
  if (atspi_init() > 1) return false;  // 0: started, 1: started before
  atspi_set_timeout(200, 200);
  return true;
}

std::size_t libatspi_poll(std::uint32_t own_pid, std::vector<std::pair<std::string, std::size_t>>* windows) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (desktop == nullptr) return 0;
  std::size_t tabs = 0;
  std::set<AtspiAccessible*> seen;
  GError* err = nullptr;
  const gint apps = atspi_accessible_get_child_count(desktop, &err);
  forget(err);
  for (gint a = 0; a < apps; ++a) {
    AtspiAccessible* app = unseen_child(desktop, a, seen);
    if (app == nullptr) continue;
    const guint pid = atspi_accessible_get_process_id(app, &err);
    // err is cleared after every call so the next call starts from a null GError.
    forget(err);
    // Our own application gets no toolkit query, and a null toolkit is never a browser.
    gchar* toolkit = pid == own_pid ? nullptr : atspi_accessible_get_toolkit_name(app, &err);
    forget(err);
    if (is_browser_toolkit(toolkit)) {
      const gint frames = atspi_accessible_get_child_count(app, &err);
      forget(err);
      for (gint f = 0; f < frames; ++f) {
        AtspiAccessible* frame = unseen_child(app, f, seen);
        if (frame == nullptr) continue;
        gchar* title = atspi_accessible_get_name(frame, &err);
        forget(err);
        // Windows without a name are neither read nor listed.
        if (title != nullptr && *title != '\0') {
          read_address_bar(frame);
          const std::size_t n = read_tabs(frame);
          tabs += n;
          // The title is copied into the string before the g_free below.
          if (windows != nullptr) windows->emplace_back(title, n);
        }
        g_free(title);
        g_object_unref(frame);
      }
    }
    g_free(toolkit);
    g_object_unref(app);
  }
  g_object_unref(desktop);
  return tabs;
}

}  // namespace wimbler::bench
