#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "image/png_codec.h"

namespace zorvo::image::detail {
namespace {

using Microsoft::WRL::ComPtr;

Error com_failure(const char* step, HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return failure(std::string(step) + " (" + code + ")");
}

// WIC is a COM library. The caller's thread may already be in an apartment
// of either kind; otherwise one is entered for the call and left after it.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  // RPC_E_CHANGED_MODE: the thread is in a multi-threaded apartment, which serves as well.
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// WIC (Wine's at least) does not check chunk checksums, and it reports an
// oversized image only as an unknown format. So the chunks are walked first:
// every one complete with a right CRC, the first an IHDR whose size is in
// bounds.
Status check_chunks(std::span<const std::uint8_t> png) {
  using ComputeCrc32 = DWORD(WINAPI*)(DWORD, const BYTE*, INT);
  static const auto crc32 = reinterpret_cast<ComputeCrc32>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlComputeCrc32")));
  constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < 8 || !std::equal(signature, signature + 8, png.begin())) return failure("not a PNG stream");
  for (std::size_t at = 8; at < png.size();) {
    if (png.size() - at < 12) return failure("a chunk is cut off");
    const std::uint32_t length = be32(&png[at]);
    if (length > png.size() - at - 12) return failure("a chunk is cut off");
    const std::uint8_t* kind = &png[at + 4];
    if (crc32 != nullptr && crc32(0, kind, static_cast<INT>(length + 4)) != be32(kind + 4 + length)) {
      return failure("a chunk's CRC is wrong");
    }
    if (at == 8) {
      if (length != 13 || !std::equal(kind, kind + 4, "IHDR")) return failure("the stream does not start with IHDR");
      if (be32(kind + 4) > max_side || be32(kind + 8) > max_side) {
        return failure("image larger than " + std::to_string(max_side) + " pixels a side");
      }
    }
    at += 12 + std::size_t{length};
  }
  return Status::success();
}

}  // namespace

Result<Image> decode_png_stream(std::span<const std::uint8_t> png) {
  if (const Status checked = check_chunks(png); !checked) return checked.error();
  const ComScope com;
  if (!com.usable()) return com_failure("COM is not available", com.result());
  ComPtr<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
  if (FAILED(hr)) return com_failure("the imaging component is not available", hr);

  ComPtr<IWICStream> stream;
  hr = factory->CreateStream(&stream);
  // WIC only reads the buffer, though its signature does not say so.
  if (SUCCEEDED(hr)) {
    hr = stream->InitializeFromMemory(const_cast<BYTE*>(png.data()), static_cast<DWORD>(png.size()));
  }
  if (FAILED(hr)) return com_failure("the stream cannot be read", hr);

  // The PNG decoder itself, not the one WIC would pick by content: a stream
  // in another format is an error, not an image.
  ComPtr<IWICBitmapDecoder> decoder;
  hr = factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, &decoder);
  if (SUCCEEDED(hr)) hr = decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand);
  ComPtr<IWICBitmapFrameDecode> frame;
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, &frame);
  UINT width = 0, height = 0;
  if (SUCCEEDED(hr)) hr = frame->GetSize(&width, &height);
  if (FAILED(hr)) return com_failure("not a valid PNG stream", hr);
  if (width == 0 || height == 0 || width > max_side || height > max_side) return failure("the image size is wrong");

  // Straight (not premultiplied) 8-bit RGBA, whatever the stream's format.
  ComPtr<IWICBitmapSource> rgba;
  hr = WICConvertBitmapSource(GUID_WICPixelFormat32bppRGBA, frame.Get(), &rgba);
  Image result{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  if (SUCCEEDED(hr)) {
    hr = rgba->CopyPixels(nullptr, width * 4, static_cast<UINT>(result.rgba.size()), result.rgba.data());
  }
  if (FAILED(hr)) return com_failure("the pixels cannot be decoded", hr);
  return result;
}

}  // namespace zorvo::image::detail
