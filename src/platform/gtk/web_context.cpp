#include "platform/gtk/web_context.h"

#include <string>

#include "platform/freedesktop/glib.h"
#include "platform/gtk/asset_scheme.h"
#include "zorvo/build_settings.h"

namespace zorvo::gtk {
namespace {

constexpr char program_name[] = "zorvo-desktop";
constexpr char extension_file[] = "zorvo-webext.so";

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

}  // namespace

Result<freedesktop::GObjectPtr<WebKitWebContext>> make_web_context(const platform::PageSetup& page) {
  auto extensions = find_extension_directory();
  if (!extensions) return extensions.error();

  g_autofree char* data = g_build_filename(g_get_user_data_dir(), program_name, nullptr);
  g_autofree char* cache = g_build_filename(g_get_user_cache_dir(), program_name, nullptr);
  g_autoptr(WebKitWebsiteDataManager) manager =
      webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, nullptr);
  // Without this the cookies live in memory only and a signed-in user would
  // be signed out at every start.
  g_autofree char* cookies = g_build_filename(data, "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager), cookies,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  freedesktop::GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(manager));
  webkit_web_context_set_web_extensions_directory(context.get(), extensions->c_str());
  webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  if (auto trusted = trust_test_certificate(context.get()); !trusted) return trusted.error();
  register_asset_scheme(context.get(), page.assets, page.content_security_policy);
  return context;
}

}  // namespace zorvo::gtk
