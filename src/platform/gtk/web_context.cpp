#include "platform/gtk/web_context.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/freedesktop/glib.h"
#include "platform/gtk/asset_scheme.h"
#include "platform/gtk/bridge_protocol.h"
#include "zorvo/build_settings.h"

namespace zorvo::gtk {
namespace {

constexpr char program_name[] = "zorvo-desktop";
constexpr char extension_file[] = "zorvo-webext.so";
// Per process, in MiB.
constexpr guint memory_limit_mib = 100;

// The extension lies beside the executable in the build tree and under the
// library directory once installed; both are found from the executable's
// own location, so no path of the build machine is compiled in.
Result<std::string> find_extension_directory() {
  g_autofree char* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (exe == nullptr) return Error{"cannot locate the program file to find its web extension"};
  g_autofree char* dir = g_path_get_dirname(exe);
  for (const char* relative : {"webext", "../lib/zorvo-desktop/webext"}) {
    g_autofree char* candidate = g_build_filename(dir, relative, nullptr);
    g_autofree char* module = g_build_filename(candidate, extension_file, nullptr);
    if (g_file_test(module, G_FILE_TEST_IS_REGULAR)) return std::string(candidate);
  }
  return Error{std::string("the web extension ") + extension_file + " is missing beside " + exe};
}

Status trust_test_certificate(WebKitWebContext* context) {
  if (build::test_trusted_cert_pem.empty()) return Status::success();
  GError* error = nullptr;
  g_autoptr(GTlsCertificate) certificate = g_tls_certificate_new_from_pem(
      build::test_trusted_cert_pem.data(), gssize(build::test_trusted_cert_pem.size()), &error);
  if (certificate == nullptr) return freedesktop::glib_error("the trusted test certificate", error);
  const std::string host(build::web_hostname);
  webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
  return Status::success();
}

// The engine cannot keep browsing data where it cannot make its directory
// (a file of that name, say) and fails far from here, in a helper process:
// say which directory, while start-up can still report it.
Status usable_directory(const char* what, const char* path) {
  if (g_mkdir_with_parents(path, 0700) == 0) return Status::success();
  return Error{std::string("the ") + what + " directory " + path + " cannot be used: " + g_strerror(errno)};
}

// The program spends most of its life hidden in the tray, holding one page
// whose state must live on. Each of the engine's processes checks its own
// footprint every few seconds against the limit: above the conservative
// share it frees caches, above the strict one everything it can do without
// (decoded images, compiled code, font data, the heap's free pages). None is
// ever killed for its size (kill threshold 0): that would lose the page.
WebKitMemoryPressureSettings* memory_pressure_settings() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, memory_limit_mib);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.33);
  webkit_memory_pressure_settings_set_strict_threshold(settings, 0.5);
  webkit_memory_pressure_settings_set_kill_threshold(settings, 0);
  webkit_memory_pressure_settings_set_poll_interval(settings, 5);
  return settings;
}

// Text fields mark misspellings in the languages of the user's locale
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG): of each "ll_CC" name GLib derives,
// the engine keeps those it has a dictionary for. Bare "ll" names are not
// dictionary names, and "C" has none.
void enable_spell_checking(WebKitWebContext* context) {
  std::vector<const char*> languages;
  for (const char* const* name = g_get_language_names(); *name != nullptr; ++name) {
    const std::string_view language(*name);
    if (language.size() == 5 && language[2] == '_') languages.push_back(*name);
  }
  languages.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, languages.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace

Result<freedesktop::GObjectPtr<WebKitWebContext>> make_web_context(const platform::PageSetup& page) {
  auto extensions = find_extension_directory();
  if (!extensions) return extensions.error();

  g_autofree char* data = g_build_filename(g_get_user_data_dir(), program_name, nullptr);
  g_autofree char* cache = g_build_filename(g_get_user_cache_dir(), program_name, nullptr);
  for (auto [what, path] : {std::pair{"data", data}, std::pair{"cache", cache}})
    if (Status usable = usable_directory(what, path); !usable) return usable.error();
  // For the network process, which every data manager made later uses.
  g_autoptr(WebKitMemoryPressureSettings) pressure = memory_pressure_settings();
  webkit_website_data_manager_set_memory_pressure_settings(pressure);
  g_autoptr(WebKitWebsiteDataManager) manager =
      webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, nullptr);
  // Without this the cookies live in memory only and a signed-in user would
  // be signed out at every start.
  g_autofree char* cookies = g_build_filename(data, "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager), cookies,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  // A certificate that fails is never taken, for any page or frame: the
  // shell shows its own page and tries again, and nothing lets a user go on.
  webkit_website_data_manager_set_tls_errors_policy(manager, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  freedesktop::GObjectPtr<WebKitWebContext> context(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, "memory-pressure-settings", pressure, nullptr)));
  // One web app, no browsing: small memory caches (the disk cache stays).
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  webkit_web_context_set_web_extensions_directory(context.get(), extensions->c_str());
  const std::string bridge_script(page.bridge_script);
  webkit_web_context_set_web_extensions_initialization_user_data(
      context.get(), g_variant_new(bridge::setup_format, bridge_script.c_str()));
  webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  enable_spell_checking(context.get());
  if (auto trusted = trust_test_certificate(context.get()); !trusted) return trusted.error();
  register_asset_scheme(context.get(), page);
  return context;
}

bool renews_network_settings() { return !build::test_trusted_cert_pem.empty(); }

void renew_network_settings(WebKitWebContext* context) { (void)trust_test_certificate(context); }

}  // namespace zorvo::gtk
