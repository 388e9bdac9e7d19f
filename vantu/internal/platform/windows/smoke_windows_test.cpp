// Smoke tests of the Windows API paths the back end is built on: a message-only window with a
// message loop, and a Direct3D 11 device rendering into a texture.
#include <d3d11.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>

namespace vantu::platform::windows {
namespace {

constexpr UINT kPing = WM_APP + 7;

struct Received {
  int count = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
};

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kPing) {
    auto* r = reinterpret_cast<Received*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    r->count++;
    r->wparam = wp;
    r->lparam = lp;
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

TEST(Smoke, MessageOnlyWindowReceivesPostedMessage) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.lpszClassName = L"DorvelSmokeMessageWindow";
  ATOM atom = RegisterClassExW(&wc);
  ASSERT_NE(atom, 0) << GetLastError();
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"smoke", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              instance, nullptr);
  ASSERT_NE(hwnd, nullptr) << GetLastError();
  Received received;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&received));

  // Posted from another thread, as the back end's wake-ups are.
  HANDLE poster = CreateThread(
      nullptr, 0,
      [](void* h) -> DWORD {
        return PostMessageW(static_cast<HWND>(h), kPing, 42, 0x1234) ? 0 : 1;
      },
      hwnd, 0, nullptr);
  ASSERT_NE(poster, nullptr);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  WaitForSingleObject(poster, INFINITE);
  DWORD code = 1;
  GetExitCodeThread(poster, &code);
  CloseHandle(poster);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(received.count, 1);
  EXPECT_EQ(received.wparam, WPARAM(42));
  EXPECT_EQ(received.lparam, LPARAM(0x1234));
  DestroyWindow(hwnd);
  UnregisterClassW(wc.lpszClassName, instance);
}

template <typename T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
};

TEST(Smoke, Direct3D11ClearsARenderTarget) {
  Com<ID3D11Device> device;
  Com<ID3D11DeviceContext> context;
  D3D_FEATURE_LEVEL level{};
  HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                 D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION,
                                 &device, &level, &context);
  if (FAILED(hr)) {
    GTEST_SKIP() << "no Direct3D 11 device here: hr=0x" << std::hex << unsigned(hr);
  }

  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = 4;
  desc.Height = 4;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_RENDER_TARGET;
  Com<ID3D11Texture2D> target;
  ASSERT_HRESULT_SUCCEEDED(device->CreateTexture2D(&desc, nullptr, &target));
  Com<ID3D11RenderTargetView> view;
  ASSERT_HRESULT_SUCCEEDED(device->CreateRenderTargetView(target.p, nullptr, &view));

  const float color[4] = {1.0f, 0.5f, 0.0f, 1.0f};  // r, g, b, a
  context->ClearRenderTargetView(view.p, color);

  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  Com<ID3D11Texture2D> staging;
  ASSERT_HRESULT_SUCCEEDED(device->CreateTexture2D(&desc, nullptr, &staging));
  context->CopyResource(staging.p, target.p);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ASSERT_HRESULT_SUCCEEDED(context->Map(staging.p, 0, D3D11_MAP_READ, 0, &mapped));
  std::uint32_t pixel = *static_cast<const std::uint32_t*>(mapped.pData);
  context->Unmap(staging.p, 0);
  // B8G8R8A8 in memory: blue, green, red, alpha; 0.5 rounds to 0x7f or 0x80.
  EXPECT_EQ(pixel & 0xFFFF00FFu, 0xFFFF0000u) << std::hex << pixel;
  EXPECT_NEAR(int((pixel >> 8) & 0xFF), 0x80, 1) << std::hex << pixel;
}

}  // namespace
}  // namespace vantu::platform::windows
