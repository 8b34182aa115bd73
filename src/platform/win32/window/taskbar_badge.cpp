/*
 * Draws the taskbar overlay and the marked tray icon as RGBA pixels and turns them into icons with
 * icon_from_rgba. overlay_pixels paints a red disc and blends in the coverage that text_coverage
 * gets from GDI on a Canvas. marked_icon reads an icon's colour bitmap back as RGBA and adds the
 * badge mark. TaskbarBadge keeps the last badge, creates the ITaskbarList3 when first needed, and
 * redraws the overlay on each refresh at the window's current DPI.
 */
#include "platform/win32/window/taskbar_badge.h"

#include <algorithm>

#include "image/badge_mark.h"
#include "platform/win32/loop/wide.h"

namespace zorvo::win32 {
namespace {

// A 32-bit top-down DIB section and a memory DC holding it.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ before = nullptr;
  std::uint8_t* bits = nullptr;  // blue, green, red, unused
  Canvas(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so row 0 is the top and pixel (x, y) sits at index
    // y × width + x.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    bits = static_cast<std::uint8_t*>(pixels);
    // before is set only once the bitmap is selected, so ready and the destructor both go by it.
    if (dc != nullptr && bitmap != nullptr) before = SelectObject(dc, bitmap);
  }
  ~Canvas() {
    // The old bitmap goes back into the DC before the DIB is deleted, as GDI does not delete an
    // object still selected into a DC.
    if (before != nullptr) SelectObject(dc, before);
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (dc != nullptr) DeleteDC(dc);
  }
  bool ready() const { return bits != nullptr && before != nullptr; }
};

// The text's coverage, one byte a pixel: GDI draws it white on black with
// grey-scale smoothing at the largest height that fits the disc.
std::vector<std::uint8_t> text_coverage(const std::wstring& text, int size) {
  std::vector<std::uint8_t> coverage(std::size_t(size) * size, 0);
  Canvas canvas(size, size);
  if (!canvas.ready()) return coverage;
  SetBkMode(canvas.dc, TRANSPARENT);
  SetTextColor(canvas.dc, RGB(255, 255, 255));
  // Width left for the text after a margin: 16 − 2 = 14 at size 16, 32 − 4 = 28 at size 32.
  const int room = size - std::max(2, size / 8);
  // The first height is 85% of the side for one character and 70% for more (13 or 11 at size 16),
  // lowered by one until the text fits; at height 6 it is drawn whether it fits or not.
  for (int height = size * (text.size() == 1 ? 85 : 70) / 100; height >= 6; --height) {
    HFONT font = CreateFontW(-height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"Segoe UI");
    // Without a font the coverage stays all zero and only the disc shows.
    if (font == nullptr) break;
    HGDIOBJ previous = SelectObject(canvas.dc, font);
    SIZE extent{};
    GetTextExtentPoint32W(canvas.dc, text.c_str(), static_cast<int>(text.size()), &extent);
    if (extent.cx <= room || height == 6) {
      RECT all{0, 0, size, size};
      DrawTextW(canvas.dc, text.c_str(), static_cast<int>(text.size()), &all,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      // GDI may batch drawing; the flush makes the DIB bits current before they are read.
      GdiFlush();
      // White text with grey-scale smoothing has equal channels, so the green byte of each pixel
      // serves as the coverage.
      for (std::size_t i = 0; i < coverage.size(); ++i) coverage[i] = canvas.bits[i * 4 + 1];
      SelectObject(canvas.dc, previous);
      DeleteObject(font);
      break;
    }
    SelectObject(canvas.dc, previous);
    DeleteObject(font);
  }
  return coverage;
}

}  // namespace

// MulDiv rounds: 16 at 96 DPI, 20 at 120, 24 at 144.
int overlay_size(UINT dpi) { return MulDiv(16, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }

std::vector<std::uint8_t> overlay_pixels(const platform::Badge& badge, int size) {
  std::vector<std::uint8_t> rgba(std::size_t(size) * size * 4, 0);
  const auto side = static_cast<std::uint32_t>(size);
  // The disc is centred with radius size / 2, so it touches all four edges.
  image::paint_disc(rgba, side, side, size / 2.0, size / 2.0, size / 2.0, image::badge_red);
  if (badge.text.empty()) return rgba;
  const std::vector<std::uint8_t> text = text_coverage(widen(badge.text), size);
  // Each pixel moves towards white by its coverage fraction: 0 leaves the disc's red, 255 gives
  // full white.
  for (std::size_t i = 0; i < text.size(); ++i) image::blend(&rgba[i * 4], image::badge_white, text[i] / 255.0);
  return rgba;
}

Icon marked_icon(HICON icon) {
  ICONINFO info{};
  if (icon == nullptr || !GetIconInfo(icon, &info)) return {};
  BITMAP shape{};
  // A monochrome icon has only a mask, holding its AND and XOR halves stacked, hence half the
  // mask's height.
  GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof shape, &shape);
  const int width = shape.bmWidth, height = info.hbmColor != nullptr ? shape.bmHeight : shape.bmHeight / 2;
  std::vector<std::uint8_t> rgba;
  // Only a colour bitmap is read; a mask-only icon leaves rgba empty, and the result is an empty
  // Icon.
  if (info.hbmColor != nullptr && width > 0 && height > 0) {
    BITMAPINFO request{};
    request.bmiHeader.biSize = sizeof request.bmiHeader;
    request.bmiHeader.biWidth = width;
    request.bmiHeader.biHeight = -height;
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    request.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> bgra(std::size_t(width) * height * 4);
    HDC screen = GetDC(nullptr);
    // GetDIBits returns the rows it copied; fewer than all of them leaves rgba empty.
    if (GetDIBits(screen, info.hbmColor, 0, height, bgra.data(), &request, DIB_RGB_COLORS) == height) {
      rgba.resize(bgra.size());
      for (std::size_t i = 0; i < bgra.size(); i += 4) {
        // BGRA to RGBA: red and blue swap places, alpha is kept as read.
        rgba[i] = bgra[i + 2];
        rgba[i + 1] = bgra[i + 1];
        rgba[i + 2] = bgra[i];
        rgba[i + 3] = bgra[i + 3];
      }
    }
    ReleaseDC(nullptr, screen);
  }
  // GetIconInfo hands back bitmaps the caller owns, so both are deleted on every path past it.
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  if (rgba.empty()) return {};
  image::draw_badge_mark(rgba, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  auto marked = icon_from_rgba(rgba, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  return marked ? std::move(*marked) : Icon();
}

TaskbarBadge::~TaskbarBadge() {
  if (taskbar_ != nullptr) taskbar_->Release();
}

UINT TaskbarBadge::button_created_message() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
  return message;
}

void TaskbarBadge::show(HWND window, const platform::Badge& badge) {
  badge_ = badge;
  refresh(window);
}

void TaskbarBadge::refresh(HWND window) {
  // The taskbar object is made on the first badge with something to show; clearing a badge before
  // then needs no call at all.
  if (taskbar_ == nullptr) {
    if (badge_.kind == platform::Badge::Kind::none) return;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&taskbar_))))
      return;
    taskbar_->HrInit();
  }
  if (badge_.kind == platform::Badge::Kind::none) {
    taskbar_->SetOverlayIcon(window, nullptr, nullptr);
    icon_ = Icon();
    return;
  }
  const int size = overlay_size(GetDpiForWindow(window));
  auto icon = icon_from_rgba(overlay_pixels(badge_, size), size, size);
  if (!icon) return;
  // The description becomes the overlay's text for screen readers.
  taskbar_->SetOverlayIcon(window, icon->get(), widen(badge_.description).c_str());
  // The taskbar keeps its own copy; the one before may go now.
  icon_ = std::move(*icon);
}

}  // namespace zorvo::win32
