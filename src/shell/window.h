#pragma once

// The one window's state that its roads share: the view, the page's token,
// the last press (a window move starts from it), the files offered to the page
// and the page's unfinished uploads. Built and freed by open_main_window.

#include <webkit2/webkit2.h>

#include <string>

#include "dispatch/body_request.h"
#include "shell/file_offers.h"
#include "shell/main_window.h"

namespace corvadel::shell {

struct Window {
  AppContext* context = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string token;
  // The last primary-button press in the page: a window move starts from it.
  int press_button = 0;
  int press_x_root = 0;
  int press_y_root = 0;
  guint32 press_time = 0;
  int last_width = 0;
  int last_height = 0;
  // Files the user chose for a page file input, or the page asked to read by
  // a path it holds: each readable once under the address the answer names.
  FileOffers offers;
  // Parts of large arguments the page has sent ahead of their commands.
  BodyUploads uploads;
};

}  // namespace corvadel::shell
