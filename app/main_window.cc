// Placeholder until this part is built; its owner replaces the bodies.
#include "app/main_window.h"
Hwnd MainWindow{};
Hwnd ViewerWindow{};
int32_t lineHeight = 0;
void buildWindows() {}
Hwnd mainControl(int) { return NoWindow; }
void setButtonImages(Hwnd, Hbitmap, Hbitmap) {}
void setMainCaption(std::string_view) {}
Hwnd openDialogWindow(int, std::string_view, int, int, int, int) { return NoWindow; }
void closeDialogWindow(Hwnd) {}
Hwnd createControl(Hwnd, std::string_view, std::string_view, uint32_t, int, int, int, int, int) {
  return NoWindow;
}
Hwnd createFaceButton(Hwnd, std::string_view, uint32_t, int, int, int, int, int) {
  return NoWindow;
}
