// The web-view host on GTK 3, WebKitGTK 4.1 and ayatana-appindicator. Every GTK and WebKit
// call happens on the UI thread; other threads post there with g_main_context_invoke.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "vantrel/host/web_host.hpp"

namespace vantrel::host {

namespace {

using Task = std::function<void()>;

gboolean run_posted(gpointer data) {
  // Owns the task post allocated and frees it after its single run; G_SOURCE_REMOVE keeps GLib
  // from calling again with the freed pointer.
  std::unique_ptr<Task> task(static_cast<Task*>(data));
  (*task)();
  return G_SOURCE_REMOVE;
}

// On the thread that already owns the default main context the task runs before this returns; from
// another thread, while the loop runs, it is queued. Callers must therefore not count on the work
// being deferred, nor hold a lock the task needs.
void post(Task task) { g_main_context_invoke(nullptr, run_posted, new Task(std::move(task))); }

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 423: return "Locked";
    default: return status >= 500 ? "Internal Server Error" : "Error";
  }
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

// Finishes one scheme request on the UI thread and releases it there.
void finish_scheme_request(WebKitURISchemeRequest* request, shell::SchemeResponse response) {
  // May be called on whichever thread answers. The request stays valid through the reference
  // on_scheme_request took, which the last line of the task gives back.
  post([request, response = std::move(response)] {
    // The stream reads the shared bytes in place and lets them go when WebKit is done.
    using Body = std::shared_ptr<const std::vector<std::uint8_t>>;
    // A further shared_ptr on the heap, since the C free function can carry only a plain pointer.
    // A response without a body gets an empty vector, so the calls below need no null case.
    auto* held = new Body(response.body ? response.body : std::make_shared<const std::vector<std::uint8_t>>());
    const std::size_t size = (*held)->size();
    GBytes* bytes = g_bytes_new_with_free_func((*held)->data(), size, [](gpointer data) { delete static_cast<Body*>(data); },
                                               held);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), reason_phrase(response.status));
    if (!response.content_type.empty()) webkit_uri_scheme_response_set_content_type(reply, response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!response.cache_control.empty()) soup_message_headers_append(headers, "Cache-Control", response.cache_control.c_str());
    for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, reply);
    g_object_unref(reply);
    g_object_unref(stream);
    g_bytes_unref(bytes);
    g_object_unref(request);
  });
}

namespace {

constexpr const char* kTrayId = "vantrel-tray";
constexpr const char* kTrayIconName = "vantrel-tray";

// appindicator takes its icon by name from a folder, so the program's icon is written once
// into a private folder of the user's runtime directory. Nothing when that fails.
std::optional<std::string> write_tray_icon(const std::vector<std::uint8_t>& png) {
  const std::string folder = std::string(g_get_user_runtime_dir()) + "/vantrel-icons";
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return std::nullopt;
  const std::string file = folder + "/" + kTrayIconName + ".png";
  GError* error = nullptr;
  if (!g_file_set_contents(file.c_str(), reinterpret_cast<const gchar*>(png.data()), static_cast<gssize>(png.size()),
                           &error)) {
    g_clear_error(&error);
    return std::nullopt;
  }
  return folder;
}

GdkPixbuf* pixbuf_from_png(const std::vector<std::uint8_t>& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf it returns, so a reference is taken for the caller before the
    // loader is released below.
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

// One window holding one web view, with a tray indicator made on first use. build must run before
// the methods that use the web context or the view, and create sees to that. The window may go
// before the host does: on_destroy clears window_ and view_, which is why many methods test them
// first.
class GtkWebHost final : public WebHost {
 public:
  GtkWebHost(const context::AppContext& context, HostOptions options) : context_(context), options_(options) {}

  // Removing the idle source first keeps its callback from running on a freed host. Destroying the
  // window still fires on_destroy, so the destroyed handler may be called from here.
  ~GtkWebHost() override {
    if (exit_source_) {
      g_source_destroy(exit_source_);
      g_source_unref(exit_source_);
    }
    if (indicator_) g_object_unref(indicator_);
    if (window_) gtk_widget_destroy(window_);
  }

  void build() {
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    register_scheme(std::string(context::kUiScheme),
                    [this](std::string uri, shell::SchemeResponder responder) { serve_ui(uri, std::move(responder)); });

    content_manager_ = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_, "vantrel", nullptr);
    g_signal_connect(content_manager_, "script-message-with-reply-received::vantrel", G_CALLBACK(on_bridge_message),
                     this);

    // WebKit takes these three properties only at construction, so they cannot be set on a
    // finished view.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                         content_manager_, "is-controlled-by-automation", options_.automation, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create_web_view), this);

    const context::WindowRecord& record = context_.main_window();
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), std::string(record.title).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(record.width), static_cast<int>(record.height));
    GdkGeometry limits{};
    limits.min_width = static_cast<int>(record.min_width);
    limits.min_height = static_cast<int>(record.min_height);
    // Without this hint the user could shrink the window below the record's minimum; the default
    // size above is only where it starts.
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
    // A missing icon is logged by the shell, which holds the log.
    if (const auto& icon = context_.program_icon_png()) program_icon_ = *icon;
    if (program_icon_) {
      if (GdkPixbuf* icon = pixbuf_from_png(*program_icon_)) {
        gtk_window_set_icon(GTK_WINDOW(window_), icon);
        g_object_unref(icon);
      }
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    // Told when other windows wholly cover this one (the X server tells without a compositor;
    // with one the window always counts as seen).
    gtk_widget_add_events(window_, GDK_VISIBILITY_NOTIFY_MASK);
    g_signal_connect(window_, "visibility-notify-event", G_CALLBACK(on_visibility_notify), this);
    // The window itself stays hidden until a later call shows it, such as show_main_window.
    gtk_widget_show(GTK_WIDGET(view_));
  }

  // ---- ProgramHost

  void register_scheme(const std::string& scheme, shell::SchemeHandler handler) override {
    // Requests arrive after this call has returned, so WebKit is given a heap copy of the handler
    // and frees it through the destroy function.
    auto* owned = new shell::SchemeHandler(std::move(handler));
    webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), on_scheme_request, owned,
                                           [](gpointer data) { delete static_cast<shell::SchemeHandler*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    // Secure keeps loads over the scheme from counting as mixed content; CORS-enabled lets
    // cross-origin requests to it go through the CORS checks.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }

  void set_bridge(shell::BridgeHandler handler) override { bridge_ = std::move(handler); }
  void set_close_handler(std::function<bool()> cancel_close) override { cancel_close_ = std::move(cancel_close); }
  void set_destroyed_handler(std::function<void()> destroyed) override { destroyed_ = std::move(destroyed); }
  void set_tray_handler(std::function<void(const std::string&)> activated) override {
    tray_activated_ = std::move(activated);
  }

  void load_ui() override { webkit_web_view_load_uri(view_, std::string(context::kUiEntryPage).c_str()); }

  [[nodiscard]] void* main_window_handle() const override { return window_; }

  int run() override {
    // Recorded again here, so that exit_with_code compares with the thread that runs the loop even
    // if another one built the host.
    ui_thread_ = std::this_thread::get_id();
    // With an exit already requested or the window already destroyed the loop is not entered, and
    // the stored code is returned at once.
    if (!exiting_ && window_) gtk_main();
    return exit_code_.load();
  }

  // ---- shell::Host

  void post_to_ui(std::function<void()> task) override { post(std::move(task)); }

  bool emit(std::string_view event, std::string payload_json) override {
    post([this, event = std::string(event), payload = std::move(payload_json)] {
      // Checked when the task runs, not when emit is called, since the window may close or the
      // page change in between; the event is then dropped.
      if (!view_ || !showing_app_page()) return;
      GVariantDict arguments;
      g_variant_dict_init(&arguments, nullptr);
      // Passed as script arguments rather than joined into the source, so quotes and line breaks
      // in the payload need no escaping. The payload must be valid JSON, or JSON.parse throws in
      // the page.
      g_variant_dict_insert(&arguments, "name", "s", event.c_str());
      g_variant_dict_insert(&arguments, "payload", "s", payload.c_str());
      webkit_web_view_call_async_javascript_function(
          view_,
          "if (typeof window.__vantrelReceiveEvent === 'function') window.__vantrelReceiveEvent(name, JSON.parse(payload));",
          -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    // True says the event was posted, not that the page received it.
    return true;
  }

  void show_main_window() override {
    if (window_) gtk_widget_show(window_);
  }
  void hide_main_window() override {
    if (window_) gtk_widget_hide(window_);
  }
  void unminimise_main_window() override {
    if (window_) gtk_window_deiconify(GTK_WINDOW(window_));
  }
  void focus_main_window() override {
    if (view_) gtk_widget_grab_focus(GTK_WIDGET(view_));
  }
  void center_main_window() override {
    // Once, on the window's monitor; the window stays where the user then puts it.
    const auto monitor = monitor_area();
    if (!window_ || !monitor) return;
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    // The work area's origin is added because monitors share one coordinate space: an area at x
    // 1920, 1600 wide, with a window 1000 wide gives 1920 + 300 = 2220. max keeps a window larger
    // than the area at its top left corner instead of beyond it.
    gtk_window_move(GTK_WINDOW(window_), monitor->x + std::max(0, (monitor->width - width) / 2),
                    monitor->y + std::max(0, (monitor->height - height) / 2));
  }
  void set_main_window_size(int width, int height) override {
    if (window_) gtk_window_resize(GTK_WINDOW(window_), width, height);
  }
  bool is_main_window_visible() const override { return window_ && gtk_widget_get_visible(window_); }
  bool is_main_window_minimised() const override {
    GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  }

  void bring_main_window_to_front() override {
    if (!window_) return;
    // Present, then ask the window manager directly, as a pager would, which focus-stealing
    // prevention honours for a user's request.
    gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
    GdkWindow* gdk = gtk_widget_get_window(window_);
    // The display may have been opened before create and with another backend than X11, and the
    // calls below need an X window.
    if (gdk && GDK_IS_X11_WINDOW(gdk)) {
      GdkDisplay* display = gdk_window_get_display(gdk);
      Display* x = GDK_DISPLAY_XDISPLAY(display);
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = GDK_WINDOW_XID(gdk);
      event.xclient.message_type = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
      event.xclient.format = 32;
      event.xclient.data.l[0] = 2;  // a pager's request
      event.xclient.data.l[1] = static_cast<long>(gdk_x11_display_get_user_time(display));
      XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
      XFlush(x);
    }
  }

  std::optional<shell::MonitorGeometry> main_window_monitor() const override {
    GdkMonitor* monitor = current_monitor();
    if (!monitor) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    GdkRectangle work;
    gdk_monitor_get_workarea(monitor, &work);
    // A monitor of 1280 by 720 logical units at scale 2 is reported as 2560 by 1440, while the
    // work area stays logical, so the two must not be compared without the scale.
    const int scale = gdk_monitor_get_scale_factor(monitor);
    // GDK reports logical sizes; the physical size is logical times the integer scale.
    return shell::MonitorGeometry{area.width * scale, area.height * scale, static_cast<double>(scale), work.width,
                                  work.height};
  }

  void set_tray_menu(const shell::TrayMenu& menu) override {
    // While the indicator exists, later calls only replace its title, menu and middle-click
    // target; the icon file is not written again.
    if (!indicator_) {
      const auto icon_folder = program_icon_ ? write_tray_icon(*program_icon_) : std::nullopt;
      indicator_ = icon_folder ? app_indicator_new_with_path(kTrayId, kTrayIconName,
                                                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                             icon_folder->c_str())
                               : app_indicator_new(kTrayId, "camera-photo", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
      app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    }
    app_indicator_set_title(indicator_, menu.title.c_str());
    GtkWidget* middle_click_target = nullptr;
    GtkWidget* gtk_menu = build_menu(menu.items, menu.middle_click_item, middle_click_target);
    app_indicator_set_menu(indicator_, GTK_MENU(gtk_menu));
    // The target must be an item of the menu just set. It is null when no item has the wanted id,
    // which leaves the middle click without an effect.
    app_indicator_set_secondary_activate_target(indicator_, middle_click_target);
  }

  void clear_web_view_caches() override {
    post([this] {
      if (web_context_) webkit_web_context_clear_cache(web_context_);
    });
  }

  void exit_with_code(int code) override {
    exit_code_.store(code);
    // Only the first caller arranges the end. A later call still changes the stored code, which
    // run returns, but the timer below keeps the first caller's code.
    if (exiting_.exchange(true)) return;
    if (ui_thread_ != std::this_thread::get_id()) {
      // A loop that does not end within 5 s must not keep the process alive.
      std::thread([code] {
        // Only calls from other threads start this timer. It captures the code by value and not
        // the host, which may be gone when the time is up.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        _exit(code);
      }).detach();
    }
    // At idle priority, so that answers already on their way to the page (the quit command's
    // own) are delivered before the window goes.
    exit_source_ = g_idle_source_new();
    g_source_set_priority(exit_source_, G_PRIORITY_LOW);
    g_source_set_callback(
        exit_source_,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<GtkWebHost*>(data);
          // Made passive before the release so that the icon leaves the tray, and exchanged for
          // null so that the destructor does not release it a second time.
          if (self->indicator_) {
            app_indicator_set_status(self->indicator_, APP_INDICATOR_STATUS_PASSIVE);
            g_object_unref(std::exchange(self->indicator_, nullptr));
          }
          if (self->window_) gtk_widget_destroy(self->window_);  // the destroyed handler ends the loop
          // on_destroy has already asked the loop to end if there was a window; this covers a
          // window that was gone before. gtk_main_quit needs a running loop, hence the level test.
          if (gtk_main_level() > 0) gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(exit_source_, nullptr);
  }

 private:
  // `target` becomes the item whose id is `target_id`, when there is one.
  GtkWidget* build_menu(const std::vector<shell::TrayMenuItem>& items, const std::string& target_id,
                        GtkWidget*& target) {
    GtkWidget* gtk_menu = gtk_menu_new();
    for (const shell::TrayMenuItem& item : items) {
      // An entry with neither id nor submenu is drawn as a separator, and its label is ignored.
      const bool separator = item.id.empty() && item.submenu.empty();
      GtkWidget* widget = separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.label.c_str());
      gtk_widget_set_sensitive(widget, item.enabled);
      // A submenu wins over an id: such an item only opens its children and reports no activation.
      // The target is passed down, so the middle-click item may sit at any depth.
      if (!item.submenu.empty()) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build_menu(item.submenu, target_id, target));
      } else if (!item.id.empty()) {
        if (item.id == target_id) target = widget;
        // The widget owns a copy of the id, freed along with it, because the items passed in may
        // be gone when the user clicks.
        g_object_set_data_full(G_OBJECT(widget), "vantrel-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(widget, "activate", G_CALLBACK(on_tray_item), this);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu), widget);
      gtk_widget_show(widget);
    }
    return gtk_menu;
  }

  // Tries the window's monitor, then the primary one, then the first. The window has no GdkWindow
  // until it is realised, and a display may name no primary monitor. The result belongs to GDK and
  // must not be released.
  GdkMonitor* current_monitor() const {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return nullptr;
    GdkMonitor* monitor = nullptr;
    if (GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr) {
      monitor = gdk_display_get_monitor_at_window(display, gdk);
    }
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    return monitor;
  }

  std::optional<GdkRectangle> monitor_area() const {
    GdkMonitor* monitor = current_monitor();
    if (!monitor) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return area;
  }

  bool showing_app_page() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri && starts_with(uri, std::string(context::kUiOrigin) + "/");
  }

  void serve_ui(const std::string& uri, shell::SchemeResponder responder) {
    std::string path = uri.substr(std::string(context::kUiOrigin).size());
    // The lookup is an exact match on the path, so "/assets/a.js?v=2" has to become "/assets/a.js"
    // first.
    if (const auto query = path.find_first_of("?#"); query != std::string::npos) path.resize(query);
    if (!starts_with(uri, std::string(context::kUiOrigin) + "/")) path.clear();
    auto file = context_.read_ui_file(path);
    // An unknown path and a file that does not unpack look the same to the page, both 404; the
    // reason is not passed on.
    if (!file || !*file) {
      static constexpr std::string_view kNotFound = "not found";
      responder.respond({404, "text/plain; charset=utf-8", "no-store",
                         std::make_shared<const std::vector<std::uint8_t>>(kNotFound.begin(), kNotFound.end()), {}});
      return;
    }
    // The bytes move into a shared vector, which finish_scheme_request lends to WebKit without a
    // copy. The policy goes out as a header because the browser applies it to the document it
    // arrives with.
    responder.respond({200, (*file)->content_type, "no-store",
                       std::make_shared<const std::vector<std::uint8_t>>(std::move((*file)->bytes)),
                       {{"Content-Security-Policy", context_.served_content_security_policy()}}});
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    // The answer may come after this callback has returned, so the request needs a reference of
    // its own until finish_scheme_request releases it.
    auto* held = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    (*static_cast<shell::SchemeHandler*>(data))(
        webkit_uri_scheme_request_get_uri(request),
        shell::SchemeResponder([held](shell::SchemeResponse response) { finish_scheme_request(held, std::move(response)); }));
  }

  // One reply per message, sent on the UI thread; a reply function dropped unused sends an error.
  struct BridgeReply {
    // Both pointers are counted references and belong to this object until send hands them to the
    // posted task.
    WebKitScriptMessageReply* reply;
    JSCContext* context;  // the message's, in which the reply value is made
    std::atomic<bool> sent{false};
    BridgeReply(WebKitScriptMessageReply* r, JSCValue* message)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))) {}
    // Runs when the last copy of the reply callback is gone, because the shared_ptr made in
    // on_bridge_message is what keeps this object alive.
    ~BridgeReply() {
      if (!sent.load()) send(R"({"ok":false,"error":"the program gave no answer"})");
      else post_unref();
    }
    void send(std::string text) {
      // Marked first, so that the destructor does not send the fallback as well. The exchanges
      // leave nulls behind, so a repeated call returns before it posts anything.
      sent.store(true);
      WebKitScriptMessageReply* target = std::exchange(reply, nullptr);
      JSCContext* in = std::exchange(context, nullptr);
      if (!target) return;
      // The task carries the pointers itself, so it does not need this object to be alive still;
      // it makes the value in the message's own context and then drops both references.
      post([target, in, text = std::move(text)] {
        JSCValue* value = jsc_value_new_string(in, text.c_str());
        webkit_script_message_reply_return_value(target, value);
        g_object_unref(value);
        g_object_unref(in);
        webkit_script_message_reply_unref(target);
      });
    }
    void post_unref() {
      WebKitScriptMessageReply* target = std::exchange(reply, nullptr);
      JSCContext* in = std::exchange(context, nullptr);
      if (target) {
        post([target, in] {
          webkit_script_message_reply_unref(target);
          g_object_unref(in);
        });
      }
    }
  };

  static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* self = static_cast<GtkWebHost*>(data);
    // Made before the tests, so that a refusal too ends in a reply and the page's promise does not
    // stay open.
    auto answer = std::make_shared<BridgeReply>(reply, value);
    if (!self->showing_app_page() || !self->bridge_ || !jsc_value_is_string(value)) {
      answer->send(R"({"ok":false,"error":"commands are answered only for the program's own page"})");
      return TRUE;
    }
    gchar* text = jsc_value_to_string(value);
    std::string message(text ? text : "");
    g_free(text);
    // The callback shares the reply object, so the handler may keep it and answer after this
    // function has returned.
    self->bridge_(std::move(message), [answer](std::string reply_text) {
      if (!answer->sent.load()) answer->send(std::move(reply_text));
    });
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    // Requests for a new window, such as links with a _blank target, are dropped. TRUE says the
    // decision has been made here; FALSE at the end leaves it to WebKit's default.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A missing address is refused along with a foreign one, so the view stays on the program's
      // own pages.
      if (!uri || !starts_with(uri, std::string(context::kUiOrigin) + "/")) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  static GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(context::kProductName).c_str());
    webkit_application_info_set_version(info, 2, 3, 2);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
  }

  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* self = static_cast<GtkWebHost*>(data);
    // The session gets the one existing view, which build made with is-controlled-by-automation
    // set, as WebKit requires. Its window may still be hidden at this point, so it is shown first.
    gtk_widget_show(self->window_);
    return self->view_;
  }

  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWebHost*>(data);
    // TRUE stops the close. With FALSE, also the result when no handler is set, GTK destroys the
    // window and on_destroy follows.
    return self->cancel_close_ && self->cancel_close_() ? TRUE : FALSE;
  }

  // A window wholly covered shows nothing of its page, so the view is unmapped: WebKit stops
  // painting it and the page reads as hidden until any part of the window shows again.
  static gboolean on_visibility_notify(GtkWidget*, GdkEventVisibility* event, gpointer data) {
    auto* self = static_cast<GtkWebHost*>(data);
    if (!self->view_) return FALSE;
    GtkWidget* view = GTK_WIDGET(self->view_);
    const bool seen = event->state != GDK_VISIBILITY_FULLY_OBSCURED;
    // Partly covered and unobscured both count as seen, so a change between those two stops here
    // and the view is not touched.
    if (seen == static_cast<bool>(gtk_widget_get_child_visible(view))) return FALSE;
    gtk_widget_set_child_visible(view, seen);
    // Unmapping took the keyboard focus from the view, its window's only child.
    if (seen && gtk_window_get_focus(GTK_WINDOW(self->window_)) == nullptr) gtk_widget_grab_focus(view);
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWebHost*>(data);
    // Cleared before the handler runs, so that what it or a later task calls on the host finds
    // null and not a dying widget.
    self->window_ = nullptr;
    self->view_ = nullptr;
    if (self->destroyed_) self->destroyed_();
    // The window may also be destroyed with no loop running, as from the destructor, and
    // gtk_main_quit needs one.
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  static void on_tray_item(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<GtkWebHost*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "vantrel-id"));
    if (id && self->tray_activated_) self->tray_activated_(id);
  }

  const context::AppContext& context_;
  HostOptions options_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  // Empty when the context has no icon; the window then gets none and the tray uses a stock icon
  // name.
  std::optional<std::vector<std::uint8_t>> program_icon_;
  shell::BridgeHandler bridge_;
  std::function<bool()> cancel_close_;
  std::function<void()> destroyed_;
  std::function<void(const std::string&)> tray_activated_;
  std::atomic<int> exit_code_{0};
  std::atomic<bool> exiting_{false};
  GSource* exit_source_ = nullptr;  // the end of the loop, once asked for
  std::thread::id ui_thread_ = std::this_thread::get_id();
};

}  // namespace

Result<void, std::string> open_display() {
  // GDK heeds this only when the display is opened, so it has to come before gtk_init_check.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail(std::string("no X display: set DISPLAY to a running X server"));
  }
  return {};
}

Result<std::unique_ptr<WebHost>, std::string> WebHost::create(const context::AppContext& context, HostOptions options) {
  // A display that is already open is reused as it is, since the backend choice in open_display
  // would come too late for it.
  if (gdk_display_get_default() == nullptr) {
    if (auto opened = open_display(); !opened) return fail(opened.error());
  }
  auto host = std::make_unique<GtkWebHost>(context, options);
  host->build();
  return std::unique_ptr<WebHost>(std::move(host));
}

}  // namespace vantrel::host
