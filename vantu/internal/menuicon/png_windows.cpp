// The PNG decoder on Windows: the Windows Imaging Component, converted to 16-bit straight RGBA.
#include <shlwapi.h>
#include <wincodec.h>
#include <windows.h>

#include <string>

#include "base/errorf.h"
#include "vantu/internal/menuicon/menuicon_internal.h"

namespace vantu::menuicon {

namespace {

template <typename T>
struct Com {
  T* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

base::Error wicError(const char* step, HRESULT hr) {
  return base::Errorf("png: %s failed (0x%x)", step, static_cast<unsigned>(hr));
}

// Reads the first frame; with pixels null only its size.
base::Status run(std::string_view data, Config& cfg, std::vector<std::uint16_t>* pixels) {
  // COM on this thread for the duration of the call; a thread already in another apartment
  // answers RPC_E_CHANGED_MODE and still has COM.
  HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  struct Uninit {
    HRESULT hr;
    ~Uninit() {
      if (SUCCEEDED(hr)) CoUninitialize();
    }
  } uninit{init};
  Com<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(factory.out()));
  if (FAILED(hr)) return std::unexpected(wicError("CoCreateInstance", hr));
  if (data.size() > 0xffffffffu) return std::unexpected(base::New("png: image too large"));
  Com<IStream> stream;
  stream.p =
      SHCreateMemStream(reinterpret_cast<const BYTE*>(data.data()), static_cast<UINT>(data.size()));
  if (!stream.p) return std::unexpected(base::New("png: out of memory"));
  Com<IWICBitmapDecoder> decoder;
  hr = factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.out());
  if (FAILED(hr)) return std::unexpected(wicError("CreateDecoder", hr));
  hr = decoder->Initialize(stream.p, WICDecodeMetadataCacheOnDemand);
  if (FAILED(hr)) return std::unexpected(wicError("decoding", hr));
  Com<IWICBitmapFrameDecode> frame;
  hr = decoder->GetFrame(0, frame.out());
  if (FAILED(hr)) return std::unexpected(wicError("decoding", hr));
  UINT w = 0, h = 0;
  hr = frame->GetSize(&w, &h);
  if (FAILED(hr)) return std::unexpected(wicError("decoding", hr));
  if (w > static_cast<UINT>(kMaxSide) || h > static_cast<UINT>(kMaxSide)) {
    return std::unexpected(base::New("png: image too large"));
  }
  cfg.Width = static_cast<int>(w);
  cfg.Height = static_cast<int>(h);
  if (!pixels) return {};
  // 16-bit straight RGBA where the converter offers it; otherwise 8-bit straight BGRA widened
  // by 0x101, the same values for 8-bit files.
  UINT pixels_n = w * h;
  pixels->resize(static_cast<std::size_t>(pixels_n) * 4);
  for (bool wide : {true, false}) {
    Com<IWICFormatConverter> conv;
    hr = factory->CreateFormatConverter(conv.out());
    if (FAILED(hr)) return std::unexpected(wicError("CreateFormatConverter", hr));
    hr = conv->Initialize(frame.p,
                          wide ? GUID_WICPixelFormat64bppRGBA : GUID_WICPixelFormat32bppBGRA,
                          WICBitmapDitherTypeNone, nullptr, 0, WICBitmapPaletteTypeCustom);
    if (FAILED(hr)) {
      if (wide) continue;
      return std::unexpected(wicError("conversion", hr));
    }
    if (wide) {
      UINT stride = w * 8;
      hr = conv->CopyPixels(nullptr, stride, stride * h, reinterpret_cast<BYTE*>(pixels->data()));
    } else {
      std::vector<BYTE> narrow(static_cast<std::size_t>(pixels_n) * 4);
      UINT stride = w * 4;
      hr = conv->CopyPixels(nullptr, stride, stride * h, narrow.data());
      for (std::size_t i = 0; i < narrow.size(); i += 4) {
        static constexpr int kFrom[4] = {2, 1, 0, 3};  // blue, green, red, alpha to RGBA
        for (int c = 0; c < 4; ++c) {
          (*pixels)[i + c] = static_cast<std::uint16_t>(narrow[i + kFrom[c]] * 0x101);
        }
      }
    }
    if (FAILED(hr)) {
      if (wide) continue;
      return std::unexpected(wicError("decoding", hr));
    }
    return {};
  }
  return std::unexpected(base::New("png: conversion failed"));
}

}  // namespace

base::Result<Config> decodePNGConfig(std::string_view data) {
  Config cfg;
  if (auto st = run(data, cfg, nullptr); !st) return std::unexpected(st.error());
  return cfg;
}

base::Result<Decoded> decodePNG(std::string_view data) {
  Config cfg;
  Decoded d;
  if (auto st = run(data, cfg, &d.NRGBA); !st) return std::unexpected(st.error());
  d.Width = cfg.Width;
  d.Height = cfg.Height;
  return d;
}

}  // namespace vantu::menuicon
