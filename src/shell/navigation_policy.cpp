// The navigation policy: the view never leaves the program's own origin; web
// addresses go to the desktop's browser, the page's own blob: addresses become
// downloads, a modified click on an own link does nothing, the rest is dropped.

#include "shell/navigation_policy.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "shell/main_window.h"

namespace corvadel::shell {

namespace {

void open_externally(const char* uri) {
  // Started without a shell: the address is one argument, never parsed.
  const char* argv[] = {"xdg-open", uri, nullptr};
  GError* err = nullptr;
  if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                     &err)) {
    std::fprintf(stderr, "could not open %s: %s\n", uri, err->message);
    g_error_free(err);
  }
}

bool is_web_address(std::string_view uri) { return uri.starts_with("http://") || uri.starts_with("https://"); }

bool is_own_blob(std::string_view uri) {
  constexpr std::string_view kBlob = "blob:";
  if (!uri.starts_with(kBlob)) return false;
  std::string_view rest = uri.substr(kBlob.size());
  std::string_view origin = kPageOrigin;
  return rest.starts_with(origin) && rest.size() > origin.size() && rest[origin.size()] == '/';
}

bool is_modified_link_click(WebKitNavigationAction* action) {
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return false;
  constexpr guint kModifiers = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK;
  return (webkit_navigation_action_get_modifiers(action) & kModifiers) != 0 ||
         webkit_navigation_action_get_mouse_button(action) > 1;
}

// The view never leaves the program's origin: web addresses go to the
// desktop's browser, everything else is dropped.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string_view uri = webkit_uri_request_get_uri(request);
  std::string_view origin = kPageOrigin;
  bool own = uri.substr(0, origin.size()) == origin && (uri.size() == origin.size() || uri[origin.size()] == '/');
  // A frame of the page's own (the sandboxed analytics frame) loads its srcdoc
  // document. about:blank is refused: WebKit does not say which frame a
  // navigation is for, and the top frame sent there empties the window and
  // drops the board; a new frame's first empty document needs no navigation.
  bool frame_document = uri == "about:srcdoc";
  // A Ctrl-, Shift- or middle click on one of the program's own links would
  // load the pages anew over the running one and drop the board it holds:
  // such a click does nothing.
  if (own && is_modified_link_click(action)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (own || frame_document)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The page hands its exports over as object addresses of its own origin.
  // Those, and only those, become downloads; they never replace the page.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_blob(uri)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  if (is_web_address(uri) && webkit_navigation_action_is_user_gesture(action))
    open_externally(std::string(uri).c_str());
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void attach_navigation_policy(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace corvadel::shell
